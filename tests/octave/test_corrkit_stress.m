function test_corrkit_stress(calls)
% TEST_CORRKIT_STRESS  Thousands of calls of corrkit_scaled and
% corrkit_classic with random arguments: data sets of every class and
% shape, good and bad; parameters, trial lists and options, good and bad.
% Each call must end in a result whose r has 2W+1 rows, or in an error
% corrkit:invalidInput or corrkit:outOfMemory. Octave must stay alive, and
% its resident memory must not grow over the run.
  if nargin < 1
    calls = 3000;
  end
  rand('seed', 43); randn('seed', 43);
  run_calls(300);  % first loads, Octave's own caches
  before = resident_kb();
  outcomes = run_calls(calls);
  growth_mb = (resident_kb() - before) / 1024;
  printf('corrkit stress: %d calls: %d results, %d refused, %d out of memory; resident size %+0.1f MB\n', ...
         calls, outcomes.result, outcomes.invalid, outcomes.memory, growth_mb);
  assert(growth_mb < 16, 'resident size grew by %.1f MB over %d calls', growth_mb, calls);
  assert(outcomes.result > calls / 10 && outcomes.invalid > calls / 10, 'too few of one outcome to mean anything');
end

function outcomes = run_calls(calls)
  outcomes = struct('result', 0, 'invalid', 0, 'memory', 0);
  for c = 1:calls
    scaled = rand() < 0.5;
    n = randi([0 300]);  % samples per channel, mostly shared by A and B
    A = random_set(rand() < 0.5, n);
    if rand() < 0.3
      B = [];
    else
      B = random_set(rand() < 0.5, n + (rand() < 0.05));
    end
    W = pick([num2cell(randi(60, 1, 12)), {0, -3, NaN, 'w', [2 3], 1e10, 7.6}]);
    trials = random_trials(max(n, 1));
    args = {A, B, W, trials};
    if scaled
      S = pick([num2cell(randi(40, 1, 12)), {0, Inf, {2}, 3.9}]);
      args = {A, B, S, W, trials};
    end
    args = [args, random_options(scaled)];
    if rand() < 0.02
      args = args(1:randi(numel(args)));
    end
    fn = @corrkit_classic;
    if scaled
      fn = @corrkit_scaled;
    end
    try
      C = fn(args{:});
      w = fix(W);
      assert(isstruct(C) && size(C.r, 1) == 2 * w + 1 && isequal(C.lags, -w:w), ...
             'result of r size %s for W = %g', mat2str(size(C.r)), w);
      outcomes.result += 1;
    catch err
      switch err.identifier
        case 'corrkit:invalidInput'
          outcomes.invalid += 1;
        case 'corrkit:outOfMemory'
          outcomes.memory += 1;
        otherwise
          error('test:stress', 'call %d: unexpected error %s: %s', c, err.identifier, err.message);
      end
    end
  end
end

function value = pick(choices)
  value = choices{randi(numel(choices))};
end

% Channels (samples x channels of a random class, sometimes a row vector)
% or trains (a cell of time-stamp vectors), now and then something else.
function data = random_set(events, n)
  classes = {@double, @single, @int16, @int32, @int64, @uint8, @logical};
  convert = classes{randi(numel(classes))};
  if rand() < 0.04
    data = pick({'abc', struct('x', 1), randn(5, 2) + 1i, sparse(eye(3)), zeros(4, 2, 2), @sin, {}});
  elseif ~events
    data = convert(randn(n, randi([0 4])) * 3);
    if rand() < 0.1 && size(data, 2) > 0
      data = data(:, 1)';
    end
  else
    data = cell(1, randi([0 4]));
    for k = 1:numel(data)
      t = sort(randi([0 599], 1, randi([0 60])));
      if rand() < 0.05
        t = t(end:-1:1);
      end
      if rand() < 0.03
        t = [t NaN];
      end
      if rand() < 0.03
        t = 'x';
      end
      if isnumeric(t) && all(isfinite(t))
        t = convert(t);
      end
      data{k} = t;
    end
  end
end

function trials = random_trials(n)
  r = rand();
  if r < 0.6
    trials = randi(400);
  elseif r < 0.92
    k = randi(4);
    onsets = randi([0 n - 1], k, 1);
    trials = [onsets, min(onsets + randi(200, k, 1), n)];
  else
    trials = pick({0, -5, [1 2 3], zeros(0, 2), [5 2], [0 1e6], 'T', [0.5 10]});
  end
end

function options = random_options(scaled)
  options = {};
  names = {'Threads', 'KeepTrials', 'Pairs', 'Progress'};
  if scaled
    names{end + 1} = 'Fisher';
  else
    names{end + 1} = 'Normalize';
  end
  for k = 1:randi([0 3])
    name = names{randi(numel(names))};
    switch name
      case 'Threads'
        value = pick({0, 1, 2, 5, 0, 1, 2, -1, 1.5});
      case {'KeepTrials', 'Fisher'}
        value = pick({true, false, 0, 1, true, false, 2, 'yes'});
      case 'Progress'
        value = false;
      case 'Normalize'
        value = pick({0, 1, 2, 3, 2.9, 0, 1, NaN});
      case 'Pairs'
        value = pick({[1 1], [1 1; 1 1], [1 1; 2 1], [3 3], zeros(0, 2), [0 1], [1 2 3]});
    end
    if rand() < 0.03
      name = pick({'Bogus', 7, ''});
    end
    options = [options, {name, value}]; %#ok<AGROW>
  end
end
