function test_rawcorr_events()
% RawcorrEvents as a user calls it in Octave: printed text, results, refusals.
  nl = sprintf('\n');
  entry = ['Entry in classic cross-correlogram-BB function...' nl];
  success = ['Classical cross-correlogram computed successfully!' nl];

  % Printed trace and the row: the reference events at 10 and 11 meet 10 and
  % 12 at lags 0, +2 (from 10) and -1, +1 (from 11).
  text = evalc('R = RawcorrEvents(2.9, 100, [10 11], [10 12], 0);');
  assert(strcmp(text, [entry 'Correlation window: 2' nl 'Trial length: 100' nl ...
                       'Time stamps for the first binary variable: 2' nl ...
                       'Time stamps for the second binary variable: 2' nl success]), text);
  assert(isequal(size(R), [1 5]) && isa(R, 'double') && isreal(R));
  assert_same(R, [0 1 1 1 1], 'raw counts');

  % Worked examples with T = 100: W, A, B, raw row, row per reference event.
  cases = {2, 10,       [8 10 11 13], [1 0 1 1 0],  [1 0 1 1 0];
           2, [10 11],  [10 12],      [0 1 1 1 1],  [0 0.5 0.5 0.5 0.5];
           2, 10,       [10 10],      [0 0 2 0 0],  [0 0 2 0 0];
           2, [10 30 50], 31,         [0 0 0 1 0],  [0 0 0 double(single(1) / 3) 0];
           6, 95,       [99 101],     onehot(13, 11), onehot(13, 11);
           5, [95 150], 99,           onehot(11, 10), onehot(11, 10);
           5, [10 20],  150,          zeros(1, 11), zeros(1, 11);
           60, -100,    -150,         onehot(121, 11), onehot(121, 11)};
  for i = 1:rows(cases)
    [w, a, b] = cases{i, 1:3};
    assert_same(quiet(@() RawcorrEvents(w, 100, a, b, 0)), cases{i, 4}, sprintf('case %d raw', i));
    assert_same(quiet(@() RawcorrEvents(w, 100, a, b, 1)), cases{i, 5}, sprintf('case %d normalised', i));
  end
  % Only Normalize = 1 (after truncation) divides.
  for flag = {0, 2, -1, 0.9, false}
    assert_same(quiet(@() RawcorrEvents(2, 100, [10 11], [10 12], flag{1})), [0 1 1 1 1], ...
                sprintf('flag %g', flag{1}));
  end
  for flag = {1, 1.9, true, int8(1)}
    assert_same(quiet(@() RawcorrEvents(2, 100, [10 11], [10 12], flag{1})), ...
                [0 0.5 0.5 0.5 0.5], sprintf('flag %g', flag{1}));
  end
  % W = T; trial 0 spans -(T-1) .. T-1, lag 0 is column W+1.
  C = quiet(@() RawcorrEvents(10, 10, 0, [-9 0 9], 0));
  assert_same(C, onehot(21, 2) + onehot(21, 11) + onehot(21, 20), 'W = T');

  % Poisson trains against every pair of every trial shared by both trains.
  rand('seed', 6);
  T = 1000; W = 40;
  a = cumsum(ceil(-log(rand(1, 400)) * 30)) - 500;
  b = cumsum(ceil(-log(rand(1, 300)) * 40)) - 500;
  b(b >= 3000 & b < 4000) = [];      % a trial that only the first train reaches
  expected = zeros(1, 2 * W + 1);
  references = 0;
  ta = fix(a / T); tb = fix(b / T);
  for trial = intersect(ta, tb)
    d = b(tb == trial)' - a(ta == trial);   % every pair of the trial
    for lag = d(abs(d) <= W)'
      expected(lag + W + 1) += 1;
    end
    references = references + nnz(ta == trial);
  end
  assert_same(quiet(@() RawcorrEvents(W, T, a, b, 0)), expected, 'Poisson raw');
  assert_same(quiet(@() RawcorrEvents(W, T, a, b, 1)), ...
              double(single(expected) / single(references)), 'Poisson normalised');
  % Integer, single and column time stamps are trains of their values;
  % doubles are truncated toward zero.
  assert_same(quiet(@() RawcorrEvents(W, T, int32(a), int32(b)', 0)), expected, 'int32');
  assert_same(quiet(@() RawcorrEvents(int16(W), T, single(a), b, 0)), expected, 'single');
  assert_same(quiet(@() RawcorrEvents(W, T, a + 0.99 * sign(a), b + 0.5 * sign(b), 0)), expected, 'truncation');
  assert_same(quiet(@() RawcorrEvents(2, 100, -7.99, -7, 0)), [0 0 1 0 0], 'toward zero');

  % More than 2^24 coincidences in one bin are counted exactly.
  big = quiet(@() RawcorrEvents(1, 100, [10 * ones(1, 5000) 60], 10 * ones(1, 5000), 0));
  assert_same(big, [0 25000000 0], 'beyond 2^24');
  big = quiet(@() RawcorrEvents(1, 100, [10 * ones(1, 5000) 60], 10 * ones(1, 5000), 1));
  assert_same(big, [0 double(single(25000000 / 5001)) 0], 'beyond 2^24 per reference event');

  % An empty train: a row of NaN, still a success.
  text = evalc('E = RawcorrEvents(2, 10, a, [], 1);');
  assert(~isempty(strfind(text, ['Time stamps for the second binary variable: 0' nl success])), text);
  assert_same(E, nan(1, 5), 'empty');

  % Wrong argument count: entry line and help text, no result.
  help_start = [entry 'Parameter number missmatch! RawcorrEvents expects 5 parameters! See below...' nl];
  help_end = ['Set to 1 if you want to normalize the correlogram or to 0 otherwise' nl ' ' char([9 9])];
  for args = {{1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}, {}}
    text = evalc('RawcorrEvents(args{1}{:});');
    assert(strncmp(text, help_start, numel(help_start)), text);
    assert(strcmp(text(end - numel(help_end) + 1:end), help_end), text);
    assert(numel(text) == numel(entry) + 775);
  end
  assert_no_result(@() RawcorrEvents(1, 2, 3, 4));

  % Rejected parameters: echo lines, then the error message, no result.
  text = evalc('RawcorrEvents(-3, -2, a, b, 0);');
  assert(strcmp(text, [entry 'Correlation window: -3' nl 'Trial length: -2' nl ...
      'Time stamps for the first binary variable: 400' nl ...
      sprintf('Time stamps for the second binary variable: %d', numel(b)) nl ...
      'Erroneous parameters in the input... The cross-correlation computation cannot proceed.' ...
      nl 'Please check that the CorrelationWindow <= TrialLength' nl]), text);
  for p = {[-3 -2], [11 10], [0 10], [10 0], [-1 10], [0.9 10]}
    assert_no_result(@() RawcorrEvents(p{1}(1), p{1}(2), a, b, 0));
  end

  % Refused arguments.
  invalid = 'RawcorrEvents:invalidInput';
  expect_error(@() RawcorrEvents(3, 10, 'abc', b, 0), invalid, ...
               'RawcorrEvents: argument 3 (TimeStampsA) must be a real vector');
  expect_error(@() RawcorrEvents(3, 10, a, ones(3, 4), 0), invalid, ...
               'RawcorrEvents: argument 4 (TimeStampsB) must be a real vector');
  expect_error(@() RawcorrEvents(3, 10, a, b, []), invalid, ...
               'RawcorrEvents: argument 5 (Normalize) must be a real scalar');
  expect_error(@() RawcorrEvents(3 + 1i, 10, a, b, 0), invalid);
  expect_error(@() RawcorrEvents(3, 10, sparse(a), b, 0), invalid);
  expect_error(@() RawcorrEvents(3, {10}, a, b, 0), invalid);

  % Bins that cannot be allocated: out of memory, and the next call works.
  expect_error(@() quiet(@() RawcorrEvents(2^31 - 1, 2^31 - 1, a, b, 0)), 'RawcorrEvents:outOfMemory');
  assert_same(quiet(@() RawcorrEvents(W, T, a, b, 0)), expected, 'after out of memory');
end

function row = onehot(n, column)
% A row of n zeros with a 1 in the given column.
  row = zeros(1, n);
  row(column) = 1;
end
