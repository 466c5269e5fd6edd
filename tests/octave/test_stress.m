function test_stress(calls)
% TEST_STRESS  Thousands of calls with random argument lists over every
% plug-in. Each call must end in exactly one of: a result of the documented
% shape; the help text or the parameter error message with no result; a host
% error with identifier <Plugin>:invalidInput or <Plugin>:outOfMemory.
% Octave must stay alive, and its resident memory must not grow over the run.
  if nargin < 1
    calls = 4000;
  end
  rand('seed', 42); randn('seed', 42);
  plugins = available_plugins();
  assert(~isempty(plugins), 'no plug-in found on the path');

  % Warm up (first loads of the .mex files, Octave's own caches), then
  % measure the resident size across the main run.
  run_calls(plugins, 300);
  before = resident_kb();
  outcomes = run_calls(plugins, calls);
  after = resident_kb();
  growth_mb = (after - before) / 1024;
  printf('stress: %d calls over %d plug-ins: %d results, %d help texts, %d parameter errors, %d refused, %d out of memory; resident size %+0.1f MB\n', ...
         calls, numel(plugins), outcomes.result, outcomes.help, outcomes.rejected, ...
         outcomes.invalid, outcomes.memory, growth_mb);
  assert(growth_mb < 16, 'resident size grew by %.1f MB over %d calls', growth_mb, calls);
  assert(outcomes.result > calls / 10, 'too few calls produced a result to mean anything');
end

function plugins = available_plugins()
  all = {'SegcorrAnalog', 6, 3; 'SegcorrEvents', 6, 3; 'SegcorrMixed', 6, 3; ...
         'RawcorrAnalog', 5, 1; 'RawcorrEvents', 5, 1; 'RawcorrMixed', 5, 1};
  plugins = struct('name', {}, 'count', {}, 'rows', {});
  for i = 1:rows(all)
    if exist(all{i, 1}) == 3
      plugins(end + 1) = struct('name', all{i, 1}, 'count', all{i, 2}, 'rows', all{i, 3});
    end
  end
end

function outcomes = run_calls(plugins, calls)
  outcomes = struct('result', 0, 'help', 0, 'rejected', 0, 'invalid', 0, 'memory', 0);
  for c = 1:calls
    p = plugins(randi(numel(plugins)));
    count = p.count;
    if rand() < 0.05
      count = randi([0 8]);
    end
    args = cell(1, count);
    scalars = p.count - 3;
    for i = 1:count
      if i <= scalars || i == p.count
        args{i} = random_scalar();
      else
        args{i} = random_vector();
      end
    end
    if count == p.count && rand() < 0.6
      % A parameter set that passes the checks: 1 <= S, W <= T.
      t = randi([2 400]);
      coherent = {randi(t), randi(min(t, 80)), t};
      args(1:scalars) = coherent(end - scalars + 1:end);
    end
    f = str2func(p.name);
    clear ans;
    try
      text = evalc('f(args{:});');
      if exist('ans', 'var')
        w = truncate(args{scalars - 1});
        assert(count == p.count, '%s: a result after %d arguments', p.name, count);
        assert(isequal(size(ans), [p.rows, 2 * w + 1]) && isa(ans, 'double') && isreal(ans), ...
               '%s: result of size %s for W = %d', p.name, mat2str(size(ans)), w);
        outcomes.result += 1;
      elseif ~isempty(strfind(text, 'Parameter number missmatch!'))
        assert(count ~= p.count, '%s: help text for the right argument count', p.name);
        outcomes.help += 1;
      else
        assert(~isempty(strfind(text, 'Erroneous parameters in the input...')), ...
               '%s: no result and no message: %s', p.name, text);
        outcomes.rejected += 1;
      end
    catch err
      if strcmp(err.identifier, [p.name ':invalidInput'])
        outcomes.invalid += 1;
      elseif strcmp(err.identifier, [p.name ':outOfMemory'])
        outcomes.memory += 1;
      else
        error('%s: unexpected error "%s": %s', p.name, err.identifier, err.message);
      end
    end
  end
end

function v = truncate(x)
% The plug-ins' reading of a scalar: first element, truncated toward zero.
  v = double(x(1));
  if isnan(v) || v <= -2147483649 || v >= 2147483648
    v = -2147483648;
  else
    v = fix(v);
  end
end

function x = random_scalar()
  special = [0 -0 0.5 -0.5 1 -1 1.9 2 -2 3 4 5 7 8 10 16 25 50 99 100 101 1000 ...
             65536 2147483647 2147483648 -2147483649 1e9 -1e9 1e300 -1e300 Inf -Inf NaN];
  r = rand();
  if r < 0.55
    x = randi([1 60]);
  elseif r < 0.85
    x = special(randi(numel(special)));
  elseif r < 0.9
    x = int32(randi([-5 50]));
  elseif r < 0.93
    x = single(randi([1 30]));
  elseif r < 0.95
    x = true;
  elseif r < 0.96
    x = [];
  elseif r < 0.97
    x = 'a';
  elseif r < 0.98
    x = 3 + 2i;
  elseif r < 0.99
    x = {4};
  else
    x = [randi(20) 5 6];
  end
end

function v = random_vector()
  n = randi([0 400]);
  r = rand();
  if r < 0.3
    v = randn(1, n);                          % samples
  elseif r < 0.6
    v = sort(randi([-50 1500], 1, n));        % time stamps
  elseif r < 0.65
    v = randi([-50 1500], 1, n);              % unsorted time stamps
  elseif r < 0.7
    v = randn(n, 1);                          % column
  elseif r < 0.75
    v = int32(sort(randi([0 3000], 1, n)));
  elseif r < 0.78
    v = single(randn(1, n));
  elseif r < 0.8
    v = uint8(randi([0 255], 1, n));
  elseif r < 0.82
    v = rand(1, n) > 0.5;
  elseif r < 0.85
    v = randn(1, n);
    v(rand(1, n) < 0.1) = NaN;
    v(rand(1, n) < 0.02) = Inf;
  elseif r < 0.87
    v = [2147483647 -2147483648 2147483000 -2147483000 1e12 NaN];
  elseif r < 0.89
    v = [];
  elseif r < 0.91
    v = zeros(0, 3);
  elseif r < 0.93
    v = randn(3, 4);                          % refused: a matrix
  elseif r < 0.95
    v = complex(randn(1, n), 1);
  elseif r < 0.96
    v = sparse(randn(1, max(n, 1)));
  elseif r < 0.97
    v = 'abc';
  elseif r < 0.98
    v = {1, 2};
  elseif r < 0.99
    v = struct('a', 1);
  else
    v = int64(sort(randi([0 5000], 1, n)));
  end
end
