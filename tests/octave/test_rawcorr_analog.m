function test_rawcorr_analog()
% RawcorrAnalog as a user calls it in Octave: printed text, results, refusals.
  nl = sprintf('\n');
  entry = ['Entry in classic cross-correlogram-CC function...' nl];
  success = ['Classical cross-correlogram computed successfully!' nl];

  % Printed trace and the row: two trials (samples 1-4 and 5-6), lags -1..1.
  a = [1 2 3 4 5 6];
  text = evalc('R = RawcorrAnalog(1.8, 4, a, ones(1, 6), 0);');
  assert(strcmp(text, [entry 'Correlation window: 1' nl 'Trial length: 4' nl ...
                       'Samples for the first signal: 6' nl ...
                       'Samples for the second signal: 6' nl success]), text);
  assert(isequal(size(R), [1 3]) && isa(R, 'double') && isreal(R));
  assert_same(R, [15 21 11], 'raw sums');

  % The four normalisations, and flags that are truncated or unknown.
  cases = {0,   [15 21 11];
           1,   [2.5 3.5 double(single(11) / single(6))];
           2,   [22.5 21 16.5];
           3,   [3.75 3.5 2.75];
           2.9, [22.5 21 16.5];
           -1,  [15 21 11];
           4,   [15 21 11]};
  for i = 1:rows(cases)
    assert_same(quiet(@() RawcorrAnalog(1, 4, a, ones(1, 6), cases{i, 1})), cases{i, 2}, ...
                sprintf('flag %g', cases{i, 1}));
  end
  % A shorter second signal: its last trial holds one sample.
  assert_same(quiet(@() RawcorrAnalog(1, 4, a, ones(1, 5), 0)), [15 15 6], 'five samples');
  % W = T: lags without pairs are 0, not NaN; lag 0 is column W+1.
  assert_same(quiet(@() RawcorrAnalog(3, 3, [1 2], [3 4], 3)), [0 0 6 5.5 4 0 0], 'W = T');

  % Lag convention: a second signal that repeats the first 3 samples later
  % peaks at lag +3, column W+1+3.
  x = randn(1, 2000);
  y = [zeros(1, 3) x(1:end-3)];
  C = quiet(@() RawcorrAnalog(10, 500, x, y, 3));
  [~, peak] = max(C);
  assert(peak == 10 + 1 + 3, 'peak in column %d', peak);

  % Column vectors, single and integer classes are vectors of their elements.
  assert_same(quiet(@() RawcorrAnalog(10, 500, x', y', 3)), C, 'columns');
  assert_same(quiet(@() RawcorrAnalog(10, 500, single(x), y, 3)), C, 'single');
  assert_same(quiet(@() RawcorrAnalog(int32(10), 500, x, y, uint8(3))), C, 'integer scalars');
  ints = int16(round(100 * x));
  assert_same(quiet(@() RawcorrAnalog(10, 500, ints, y, 0)), ...
              quiet(@() RawcorrAnalog(10, 500, double(ints), y, 0)), 'int16');

  % Empty input: a row of NaN, still a success.
  text = evalc('E = RawcorrAnalog(2, 10, [], x, 1);');
  assert(~isempty(strfind(text, ['Samples for the first signal: 0' nl 'Samples for the second signal: 2000' nl success])), text);
  assert_same(E, nan(1, 5), 'empty');

  % Wrong argument count: entry line and help text, no result.
  help_start = [entry 'Parameter number missmatch! RawcorrAnalog expects 5 parameters! See below...' nl];
  for args = {{1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}}
    text = evalc('RawcorrAnalog(args{1}{:});');
    assert(strncmp(text, help_start, numel(help_start)), text);
    assert(numel(text) == numel(entry) + 828);
  end
  assert_no_result(@() RawcorrAnalog(1, 2, 3, 4));

  % Rejected parameters: echo lines, then the error message, no result.
  text = evalc('RawcorrAnalog(5, 4, x, y, 0);');
  assert(strcmp(text, [entry 'Correlation window: 5' nl 'Trial length: 4' nl ...
      'Samples for the first signal: 2000' nl 'Samples for the second signal: 2000' nl ...
      'Erroneous parameters in the input... The cross-correlation computation cannot proceed.' ...
      nl 'Please check that the CorrelationWindow <= TrialLength' nl]), text);
  for p = {[5 4], [0 4], [4 0], [-1 4], [-4 -1]}
    assert_no_result(@() RawcorrAnalog(p{1}(1), p{1}(2), x, y, 0));
  end
  assert(~isempty(quiet(@() RawcorrAnalog(4, 4, x, y, 0))), 'W = T is accepted');

  % Refused arguments.
  invalid = 'RawcorrAnalog:invalidInput';
  expect_error(@() RawcorrAnalog(3, 10, 'abc', y, 0), invalid, ...
               'RawcorrAnalog: argument 3 (SamplesA) must be a real vector');
  expect_error(@() RawcorrAnalog(3, 10, x, ones(3, 4), 0), invalid, ...
               'RawcorrAnalog: argument 4 (SamplesB) must be a real vector');
  expect_error(@() RawcorrAnalog(3, 10, x, y, []), invalid, ...
               'RawcorrAnalog: argument 5 (NormalizeFlag) must be a real scalar');
  expect_error(@() RawcorrAnalog(3 + 1i, 10, x, y, 0), invalid);
  expect_error(@() RawcorrAnalog(3, 10, sparse(x), y, 0), invalid);
  expect_error(@() RawcorrAnalog(3, {10}, x, y, 0), invalid);

  % Bins that cannot be allocated: out of memory, and the next call works.
  expect_error(@() quiet(@() RawcorrAnalog(2^31 - 1, 2^31 - 1, x, y, 0)), 'RawcorrAnalog:outOfMemory');
  assert_same(quiet(@() RawcorrAnalog(10, 500, x, y, 3)), C, 'after out of memory');
end
