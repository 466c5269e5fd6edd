function test_corrkit_host_arrays()
% TEST_CORRKIT_HOST_ARRAYS  The batch functions write their results straight
% into the arrays the caller gets. Every value lies where the host's layout
% puts it (the pair (i, j) of all pairs in (:, i, j), the same bits as the
% listed pair [i j]) on one thread and on many, in every array of the
% result (sums, counts, per-trial rows, surrogates, global p), and every
% NaN is the host's own; a large result is held once at the peak of the
% call, not copied when it is returned; and a call refused after its
% arrays were made leaves none of them behind. Stamps held as doubles,
% which are copied as 32-bit integers where they all fit, give the bits of
% the same stamps as int64.
  layout_cases();
  stamp_cases();
  memory_cases();
end

% Stamps held as doubles are read as the integers they truncate to (ccg:
% as the whole numbers they are), trains within the 32-bit range and
% beyond it side by side in one set: the same bits as the same stamps given
% as int64, which are read as they are.
function stamp_cases()
  b = 2^31;
  A = {[b-9.5, b-4.2, b-1.7, b-0.5, b+0.5, b+3.9], [b-10.5, b-2.5, b-1.01], ...
       [-b-1, -b-0.5, -3.5, b-6, b-2], [2.5, 7.9, 11.2, 30.99]};
  B = {[b-8.1, b-2.6, b-0.2, b+1.1, b+4.4], [b-7, b-3, b-1, b], [1.5, 6.2, 12.7, b-4.5]};
  whole_A = {[b-5, b-3, b-1, b+1, b+2], [b-4, b-2, b-1], [0, 5, b-1]};
  whole_B = {[b-6, b-2, b, b+3], [1, b-3, b-2]};
  wide = @(trains) cellfun(@(t) int64(fix(t)), trains, 'UniformOutput', false);
  trials = [0, 40; b-20, b+20];
  % name, call
  cases = {
    'classic', @(x, y) corrkit_classic(x, y, 6, trials)
    'scaled', @(x, y) corrkit_scaled(x, y, 4, 3, trials)
  };
  for c = 1:size(cases, 1)
    [name, call] = cases{c, :};
    assert_same_bits(call(A, B), call(wide(A), wide(B)), [name ': stamps as doubles']);
  end
  ccg = @(x, y) corrkit_ccg(x, y, 'Bin', 1, 'Window', 6, 'Trials', trials);
  assert_same_bits(ccg(whole_A, whole_B), ccg(wide(whole_A), wide(whole_B)), ...
                   'ccg: stamps as doubles');
end

function assert_same_bits(C, D, what)
  assert(any(C.r(:) ~= 0), '%s: a result of nothing but zeros shows nothing', what);
  for f = {'r', 'sum', 'count'}
    if isfield(C, f{1})
      assert(isequal(size(C.(f{1})), size(D.(f{1}))), '%s: %s sizes', what, f{1});
      assert_bits(C.(f{1})(:, :), D.(f{1})(:, :), [what ': ' f{1}]);
    end
  end
end

function layout_cases()
  randn('seed', 7); rand('seed', 7);
  lfp = randn(2000, 9);
  lfp(:, 4) = 0;  % a flat channel: NaN correlations
  lfp(700, 2) = NA;  % a NaN of other bits (Octave's missing value), carried into every lag
  other = single(randn(2000, 4));
  trains = event_trains(40, 3000, 60);
  few = event_trains(7, 3000, 40);
  few{3} = [];  % an empty train among them
  more = event_trains(5, 3000, 50);
  shift = {'Surrogate', 'shift', 'KeepTrials', true};
  % name, function, A, B, positional arguments, options
  cases = {
    'scaled, one set (a square grid)', @corrkit_scaled, lfp, [], {25, 10, 500}, shift
    'classic, two sets', @corrkit_classic, lfp(:, 1:6), other, {10, 500}, [{'Normalize', 1}, shift]
    'classic, one set, FFT', @corrkit_classic, lfp(:, 2:8), [], {10, 500}, {'Normalize', 3, 'Method', 'fft'}
    'ccg, one set (a square grid)', @corrkit_ccg, trains, [], {}, [{'Bin', 7, 'Window', 12, 'Trials', 1000}, shift]
    'ccg, two sets', @corrkit_ccg, few, more, {}, [{'Bin', 5, 'Window', 9, 'Trials', 1000}, shift]
  };
  for c = 1:size(cases, 1)
    [name, f, A, B, positional, options] = cases{c, :};
    nA = numel_set(A);
    nB = nA;
    if ~isempty(B)
      nB = numel_set(B);
    end
    [i, j] = ndgrid(1:nA, 1:nB);
    list = [i(:), j(:)];  % pair p = i + nA (j - 1): column p of the grid
    if isempty(B) && isequal(f, @corrkit_ccg)
      call = @(varargin) f(A, varargin{:});
    else
      call = @(varargin) f(A, B, positional{:}, varargin{:});
    end
    listed = call(options{:}, 'Pairs', list, 'Threads', 1);
    for threads = [1 8]
      grid = call(options{:}, 'Threads', threads);
      what = sprintf('%s, %d thread(s)', name, threads);
      compare(grid, listed, nA, nB, what);
      host_nan(grid, what);
    end
    host_nan(listed, [name ', listed pairs']);
  end
end

% Every array of the all-pairs result against the listed pairs' columns.
function compare(grid, listed, nA, nB, what)
  P = nA * nB;
  fields = {'r', 'sum', 'count', 'corrected'};
  for f = 1:numel(fields)
    if isfield(grid, fields{f})
      assert_bits(reshape(grid.(fields{f}), [], P), listed.(fields{f}), [what ': ' fields{f}]);
    end
  end
  for f = {'trial_sum', 'trial_count'}
    if isfield(grid, f{1})
      K = size(listed.(f{1}), 3);
      assert(K > 1, '%s: several trials', what);
      assert_bits(reshape(grid.(f{1}), [], P, K), listed.(f{1}), [what ': ' f{1}]);
    end
  end
  if isfield(grid, 'surrogate')
    for f = {'mean', 'lower', 'upper', 'global_lower', 'global_upper', 'p'}
      assert_bits(reshape(grid.surrogate.(f{1}), [], P), listed.surrogate.(f{1}), ...
                  [what ': surrogate.' f{1}]);
    end
    assert(isequal(size(grid.surrogate.global_p), [nA nB]), '%s: global_p is nA x nB', what);
    assert_bits(grid.surrogate.global_p(:), listed.surrogate.global_p, [what ': surrogate.global_p']);
  end
end

% NaN in any array of the result has the bits of the host's NaN.
function host_nan(C, what)
  own = typecast(NaN, 'uint64');
  arrays = {C.r};
  names = {'r'};
  for f = {'sum', 'count', 'trial_sum', 'trial_count', 'corrected'}
    if isfield(C, f{1})
      arrays{end + 1} = C.(f{1});
      names{end + 1} = f{1};
    end
  end
  if isfield(C, 'surrogate')
    for f = {'mean', 'lower', 'upper', 'global_lower', 'global_upper', 'p', 'global_p'}
      arrays{end + 1} = C.surrogate.(f{1});
      names{end + 1} = ['surrogate.' f{1}];
    end
  end
  for a = 1:numel(arrays)
    values = arrays{a}(:);
    bits = typecast(values(isnan(values)), 'uint64');
    assert(all(bits == own), '%s: %s holds NaN of other bits than the host''s', what, names{a});
  end
end

function memory_cases()
  % All pairs of 300 trains of few events: the result (300 x 300 x 101
  % doubles, 73 MB) is nearly all the call holds. A copy made on the way
  % back would double the peak. One thread: the heaps that the C library
  % keeps for each thread would add noise of their own.
  rand('seed', 11);
  trains = event_trains(300, 1e6, 20);
  result_kb = 300 * 300 * 101 * 8 / 1024;
  C = corrkit_ccg(trains, 'Bin', 1, 'Window', 50, 'Threads', 1);  % Octave's own first loads
  clear C
  before = resident_kb();
  reset_peak();
  C = corrkit_ccg(trains, 'Bin', 1, 'Window', 50, 'Threads', 1);
  peak = resident_kb('VmHWM') - before;
  assert(isequal(size(C.r), [101 300 300]), 'the result''s size');
  printf('all pairs of 300 trains: peak %.0f MB above the inputs, the result %.0f MB\n', ...
         peak / 1024, result_kb / 1024);
  assert(peak < 1.3 * result_kb, 'the peak (%.0f MB) holds the %.0f MB result more than once', ...
         peak / 1024, result_kb / 1024);
  clear C
  assert(resident_kb() - before < 0.25 * result_kb, 'the result outlived its variable');

  % Refused once the counts are made: the connection test's windows (9
  % bins of 0.5 ms) reach past a window of 8 bins. The arrays made for the
  % call (740 x 740 x 17 doubles, 71 MB) go with it. The first call leaves the threads' own heaps behind (the C library
  % keeps them for the next call); the three after it must leave nothing.
  trains = event_trains(740, 1e6, 20);
  result_kb = 740 * 740 * 17 * 8 / 1024;
  for attempt = 0:3
    if attempt == 1
      before = resident_kb();
    end
    refused = false;
    try
      corrkit_connections(trains, 'SamplingRate', 20000, 'Window', 8, 'Threads', 1);
    catch err
      refused = strcmp(err.identifier, 'corrkit:invalidInput') && ...
                ~isempty(strfind(err.message, 'does not reach'));
    end
    assert(refused, 'corrkit_connections with a window of 8 bins was not refused');
  end
  growth = resident_kb() - before;
  printf('three refused calls of a %.0f MB result: resident size %+.1f MB\n', result_kb / 1024, ...
         growth / 1024);
  assert(growth < 0.5 * result_kb, 'refused calls left %.0f MB behind', growth / 1024);
end

% n trains of `count` random stamps in [0, span), as doubles.
function trains = event_trains(n, span, count)
  trains = cell(1, n);
  for u = 1:n
    trains{u} = sort(floor(rand(1, count) * span));
  end
end

function n = numel_set(set)
  if iscell(set)
    n = numel(set);
  else
    n = size(set, 2);
  end
end

% The peak resident size (VmHWM) counted from now on.
function reset_peak()
  fid = fopen('/proc/self/clear_refs', 'w');
  assert(fid >= 0, 'cannot reset the peak resident size through /proc/self/clear_refs');
  fprintf(fid, '5');
  fclose(fid);
end
