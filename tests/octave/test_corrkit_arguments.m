function test_corrkit_arguments()
% TEST_CORRKIT_ARGUMENTS  What corrkit_scaled and corrkit_classic accept
% (every real numeric and logical class, vectors of either orientation,
% truncated parameters, option names in any case), what they refuse before
% any work (identifier corrkit:invalidInput, a message naming the argument
% or option), results too large for the machine, and what they print.
  S = 25; W = 30; T = 200;
  rec = corrkit_recording(3, 1234, 3, 1234, 13);
  x = rec.lfp;
  trains = rec.trains;
  scaled = @(varargin) corrkit_scaled(varargin{:});

  % Classes. Channels: single is used as it is, the other classes go
  % through double to the nearest single, as the plug-ins round them.
  base = corrkit_scaled(x, [], S, W, T);
  narrow = single(x);
  assert_same_result(corrkit_scaled(narrow, [], S, W, T), corrkit_scaled(double(narrow), [], S, W, T), 'single');
  counts = int16(round(100 * x));
  assert_same_result(corrkit_scaled(counts, [], S, W, T), corrkit_scaled(double(counts), [], S, W, T), 'int16');
  assert_same_result(corrkit_scaled(x > 0, [], S, W, T), corrkit_scaled(double(x > 0), [], S, W, T), 'logical');
  % A row vector is one channel, like a column.
  row = corrkit_scaled(x(:, 1)', x(:, 2)', S, W, T);
  column = corrkit_scaled(x(:, 1), x(:, 2), S, W, T);
  assert(isequal(size(row.r), [2 * W + 1, 1]), 'one channel against one');
  assert_same_result(row, column, 'row vectors');
  assert_bits(column.r, base.r(:, 1, 2), 'one pair of the matrix');
  % S, W and T are truncated toward zero, option names read in any case.
  assert_same_result(corrkit_scaled(x, [], S + 0.9, W + 0.5, T + 0.7, 'threads', 2, 'FISHER', false), ...
                     base, 'truncated parameters');

  % Trains: any class; fractions truncated toward zero; int32 and int64 read
  % in place; the cell array's shape does not matter, only its order.
  events = corrkit_classic(trains, [], W, T);
  as = @(f) cellfun(f, trains, 'UniformOutput', false);
  assert_same_result(corrkit_classic(as(@int32), [], W, T), events, 'int32 trains');
  assert_same_result(corrkit_classic(as(@int64), [], W, T), events, 'int64 trains');
  assert_same_result(corrkit_classic(as(@uint32), [], W, T), events, 'uint32 trains');
  assert_same_result(corrkit_classic(as(@single), [], W, T), events, 'single trains');
  assert_same_result(corrkit_classic(as(@(t) t + 0.75), [], W, T), events, 'fractions');
  assert_same_result(corrkit_classic(as(@(t) t'), [], W, T), events, 'column trains');
  assert_same_result(corrkit_classic(trains', [], W, T), events, 'a column of cells');
  % Stamps below 0 lie in no trial (the plug-ins' trial 0 would take them).
  early = trains;
  early{2} = [-150 -7 -1 early{2}];
  assert_same_result(corrkit_classic(early, [], W, T), events, 'stamps below 0');
  % An empty train, or a cell never assigned, has no values, as in the plug-in.
  holes = cell(1, 2);
  holes{2} = trains{1};
  E = corrkit_scaled(holes, [], S, W, T);
  R = quiet(@() SegcorrEvents(S, W, T, [], trains{1}, 0));
  assert_bits(E.r(:, 1, 2)', R(1, :), 'empty train');
  assert_bits(E.count(:, 1, 2)', R(3, :), 'empty train counts');

  % Nothing is printed, with or without 'Progress' on a short call.
  assert(isempty(evalc('corrkit_scaled(x, [], S, W, T);')), 'a call printed');
  assert(isempty(evalc('corrkit_classic(trains, x, W, T, ''Progress'', true);')), 'a short call printed');

  % Refusals, before any work.
  invalid = 'corrkit:invalidInput';
  options_scaled = ['''Fisher'', ''Pairs'', ''Threads'', ''KeepTrials'', ''Progress'', ' ...
                    '''Surrogate'', ''Surrogates'', ''Jitter'', ''Alpha'' and ''Seed'''];
  options_classic = ['''Normalize'', ''Method'', ''Pairs'', ''Threads'', ''KeepTrials'', ' ...
                     '''Progress'', ''Surrogate'', ''Surrogates'', ''Jitter'', ''Alpha'' and ''Seed'''];
  refused = {
    @() scaled('abc', [], S, W, T), ...
      'A must be a real numeric matrix of samples x channels or a cell array of event trains (got a 1x3 char array)'
    @() scaled(x + 1i, [], S, W, T), ...
      'A must be a real numeric matrix of samples x channels or a cell array of event trains (got a 1234x3 complex double array)'
    @() scaled(sparse(x), [], S, W, T), ...
      'A must be a real numeric matrix of samples x channels or a cell array of event trains (got a 1234x3 sparse double array)'
    @() scaled(struct('a', 1), [], S, W, T), ...
      'A must be a real numeric matrix of samples x channels or a cell array of event trains (got a 1x1 struct array)'
    @() scaled(x, @sin, S, W, T), ...
      'B must be a real numeric matrix of samples x channels or a cell array of event trains (got a 1x1 function_handle array)'
    @() scaled(zeros(10, 3, 2), [], S, W, T), ...
      'A must be a matrix of samples x channels (got a 10x3x2 double array)'
    @() scaled(trains, {1:3, 'abc'}, S, W, T), ...
      'B: cell 2 must hold a real numeric vector of time stamps (got a 1x3 char array)'
    @() scaled({ones(2, 2)}, [], S, W, T), ...
      'A: cell 1 must hold a real numeric vector of time stamps (got a 2x2 double array)'
    @() scaled({{1}}, [], S, W, T), ...
      'A: cell 1 must hold a real numeric vector of time stamps (got a 1x1 cell array)'
    @() scaled({[1 2 3] + 1i}, [], S, W, T), ...
      'A: cell 1 must hold a real numeric vector of time stamps (got a 1x3 complex double array)'
    @() scaled({1:3, [1 NaN 3]}, [], S, W, T), ...
      'A: cell 2 holds NaN at position 2; time stamps must be finite'
    @() scaled({[1 2 Inf]}, [], S, W, T), ...
      'A: cell 1 holds an infinite value at position 3; time stamps must be finite'
    @() scaled({uint64([1 2]) * 2^63}, [], S, W, T), ...
      'A: cell 1 holds 9223372036854775808 at position 1, out of the 64-bit signed range'
    @() scaled({[1 5 9], int32([1 5 3])}, [], S, W, T), ...
      'A: train 2 is not ascending: stamp 3 at position 3 follows 5'
    @() scaled(x, trains, S, W, T), ...
      'B: sampled channels against event trains is not a method of its own; put the event trains first (A) and the sampled channels second (B)'
    @() scaled(x, x(1:100, :), S, W, T), ...
      'B: its channels hold 100 samples and A''s 1234; sampled channels must be equally long'
    @() scaled(x, [], 'a', W, T), 'S must be a real scalar (got a 1x1 char array)'
    @() scaled(x, [], [1 2], W, T), 'S must be a real scalar (got a 1x2 double array)'
    @() scaled(x, [], S, NaN, T), 'W must be finite, got NaN'
    @() scaled(x, [], S, 3e9, T), 'W = 3000000000 is out of the 32-bit range'
    @() scaled(x, [], S, 0, T), 'window: W must be at least 1, got 0'
    @() scaled(x, [], S, 300, T), 'window: W = 300 exceeds the trial length T = 200'
    @() scaled(x, [], 300, W, T), 'segment: S = 300 exceeds the trial length T = 200'
    @() scaled(x, [], S, W, 0.5), 'trials: the trial length T must be positive, got 0'
    @() scaled(x, [], S, W, zeros(2, 3)), ...
      'trials must be a scalar trial length T or a K x 2 matrix of [onset offset) rows (got a 2x3 double array)'
    @() scaled(x, [], S, W, {200}), ...
      'trials must be a scalar trial length T or a K x 2 matrix of [onset offset) rows (got a 1x1 cell array)'
    @() scaled(x, [], S, W, zeros(0, 2)), 'trials: the list of ranges is empty; give at least one [onset, offset) range'
    @() scaled(x, [], S, W, [0 100.5]), 'trials: row 1 holds 100.5, not a whole number of sampling units'
    @() scaled(x, [], S, W, [0 100; -3 50]), 'trials: range 2 has a negative onset (-3)'
    @() scaled(x, [], S, W, [40 30]), 'trials: range 1 ends (30) before it begins (40)'
    @() scaled(x, [], S, W, [0 200; 1000 1300]), ...
      'trials: range 2 ends at 1300, past the end of the signals (1234 samples)'
    @() scaled(x, [], S, W, T, 'Foo', 1), ['unknown option ''Foo''; the options are ' options_scaled]
    @() scaled(x, [], S, W, T, 'Normalize', 1), ['unknown option ''Normalize''; the options are ' options_scaled]
    @() corrkit_classic(x, [], W, T, 'Fisher', true), ['unknown option ''Fisher''; the options are ' options_classic]
    @() scaled(x, [], S, W, T, 5, 1), ['argument 6 must be an option name (' options_scaled '), got a 1x1 double array']
    @() scaled(x, [], S, W, T, 'Threads', 2, 'Fisher'), 'option ''Fisher'' has no value'
    @() scaled(x, [], S, W, T, 'Fisher', 2), 'option ''Fisher'' must be true or false, got 2'
    @() scaled(x, [], S, W, T, 'KeepTrials', 'yes'), 'option ''KeepTrials'' must be a real scalar (got a 1x3 char array)'
    @() scaled(x, [], S, W, T, 'Threads', -1), 'option ''Threads'' must be 0 (all cores) or a positive whole number, got -1'
    @() scaled(x, [], S, W, T, 'Threads', 1.5), 'option ''Threads'' must be 0 (all cores) or a positive whole number, got 1.5'
    @() scaled(x, [], S, W, T, 'Pairs', [1 2 3]), ...
      'option ''Pairs'' must be a P x 2 matrix of 1-based indices into A and B, P >= 1 (got a 1x3 double array)'
    @() scaled(x, [], S, W, T, 'Pairs', zeros(0, 2)), ...
      'option ''Pairs'' must be a P x 2 matrix of 1-based indices into A and B, P >= 1 (got a 0x2 double array)'
    @() scaled(x, [], S, W, T, 'Pairs', [1 2; 4 1]), 'option ''Pairs'': pair 2 (4, 1) is out of range: A holds 3, B holds 3'
    @() scaled(trains, x(:, 1), S, W, T, 'Pairs', [1 2]), 'option ''Pairs'': pair 1 (1, 2) is out of range: A holds 3, B holds 1'
    @() scaled(x, [], S, W, T, 'Pairs', [0 1]), 'option ''Pairs'': pair 1 (0, 1) is out of range: A holds 3, B holds 3'
    @() corrkit_classic(x, [], W, T, 'Normalize', NaN), 'option ''Normalize'' must be finite, got NaN'
    @() scaled(x, [], S), ...
      'expected C = corrkit_scaled(A, B, S, W, trials, Name, Value, ...); got 3 arguments (see help corrkit_scaled)'
    @() corrkit_classic(), ...
      'expected C = corrkit_classic(A, B, W, trials, Name, Value, ...); got 0 arguments (see help corrkit_classic)'
  };
  for c = 1:size(refused, 1)
    call = refused{c, 1};
    name = 'corrkit_scaled';
    if ~isempty(strfind(func2str(call), 'corrkit_classic'))
      name = 'corrkit_classic';
    end
    expect_error(call, invalid, [name ': ' refused{c, 2}]);
  end
  try
    [C1, C2] = corrkit_scaled(x, [], S, W, T); %#ok<ASGLU>
    error('test:notRefused', 'two outputs were given');
  catch err
    assert(strcmp(err.identifier, invalid) && strcmp(err.message, ...
           'corrkit_scaled: returns one output, the result struct; 2 were asked for'), err.message);
  end

  % A result too large for the machine (10^4 pairs of 1.4e9 lags): out of
  % memory, nothing left behind, and the next call works.
  expect_error(@() corrkit_classic(zeros(2, 100), [], 7e8, 7e8), 'corrkit:outOfMemory');
  expect_error(@() corrkit_scaled(zeros(2, 100), [], 1, 7e8, 7e8, 'KeepTrials', true), 'corrkit:outOfMemory');
  assert_same_result(corrkit_scaled(x, [], S, W, T), base, 'after out of memory');

  % 'Progress' on a call of a few seconds: a line at most once a second,
  % ending with the whole.
  lfp = corrkit_recording(16, 200000, 0, 0, 17).lfp;
  text = evalc('corrkit_scaled(lfp, [], 25, 100, 2000, ''Threads'', 1, ''Progress'', true);');
  lines = strsplit(strtrim(text), "\n");
  assert(numel(lines) >= 2, 'progress: %s', text);
  for i = 1:numel(lines)
    assert(~isempty(regexp(lines{i}, '^corrkit_scaled: +\d+% done, \d+\.\d s$', 'once')), 'progress line: %s', lines{i});
  end
  assert(~isempty(regexp(lines{end}, '^corrkit_scaled: 100% done', 'once')), 'last progress line: %s', lines{end});
end
