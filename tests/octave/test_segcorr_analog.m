function test_segcorr_analog()
% SegcorrAnalog as a user calls it in Octave: printed text, results, refusals.
  nl = sprintf('\n');
  entry = ['Entry in scaled correlogram-CC function...' nl];

  % Printed trace and the three rows.
  a = [1 5 2 3 7 4 6 8];
  b = [2 4 1 3 8 6 5 7];
  text = evalc('R = SegcorrAnalog(4, 1.9, 8, a, b, 0);');
  assert(strcmp(text, [entry 'Scale segment window size: 4' nl 'Correlation window: 1' nl ...
                       'Trial length: 8' nl 'Samples for the first channel: 8' nl ...
                       'Samples for the second channel: 8' nl ...
                       'Scaled correlogram computed successfully!' nl]), text);
  assert(isequal(size(R), [3 3]));
  assert(isa(R, 'double') && isreal(R));
  % Lag 0 has two segments; its row 1 is row 2 over row 3, in single precision.
  r1 = pearson(single(a(1:4)), single(b(1:4)));
  r2 = pearson(single(a(5:8)), single(b(5:8)));
  assert_same(R(:, 2), double([(r1 + r2) / single(2); r1 + r2; 2]), 'lag 0');
  % Lag -1 pairs a(t) with b(t-1); lag +1 pairs a(t) with b(t+1).
  assert_same(R(:, 1), double([pearson(single(a(2:5)), single(b(1:4)));
                               pearson(single(a(2:5)), single(b(1:4))); 1]), 'lag -1');
  assert_same(R(:, 3), double([pearson(single(a(1:4)), single(b(2:5)));
                               pearson(single(a(1:4)), single(b(2:5))); 1]), 'lag +1');

  % Column vectors, single and integer classes are vectors of their elements.
  x = randn(1, 300);
  y = [0 0 x(1:end-2)] + 0.5 * randn(1, 300);
  R = quiet(@() SegcorrAnalog(25, 10, 100, x, y, 0));
  assert_same(quiet(@() SegcorrAnalog(25, 10, 100, x', y', 0)), R, 'columns');
  assert_same(quiet(@() SegcorrAnalog(25, 10, 100, single(x), y, 0)), R, 'single');
  assert_same(quiet(@() SegcorrAnalog(int32(25), 10, 100, x, y, 0)), R, 'int32 scalar');
  [~, peak] = max(R(1, :));
  assert(peak == 10 + 1 + 2, 'the planted lag +2 is the peak');
  assert(all(R(3, :) == [9 * ones(1, 10) 12 9 * ones(1, 10)]), 'three trials, 4 segments at lag 0 and 3 elsewhere');
  ints = int16(round(10 * x));
  assert_same(quiet(@() SegcorrAnalog(25, 10, 100, ints, y, 0)), ...
              quiet(@() SegcorrAnalog(25, 10, 100, double(ints), y, 0)), 'int16');

  % Fisher averaging keeps the counts.
  F = quiet(@() SegcorrAnalog(25, 10, 100, x, y, 1));
  assert_same(F(3, :), R(3, :), 'Fisher counts');
  assert(all(abs(F(1, :)) <= 1.12));

  % Identical signals: lag 0 is exactly 1 in every segment.
  S = quiet(@() SegcorrAnalog(20, 3, 100, x, x, 0));
  assert_same(S(:, 4), [1; 15; 15], 'identical');

  % Empty input: NaN, NaN, 0 everywhere, still a success.
  text = evalc('E = SegcorrAnalog(2, 3, 10, [], x, 0);');
  assert(~isempty(strfind(text, 'Samples for the first channel: 0')));
  assert(~isempty(strfind(text, 'Scaled correlogram computed successfully!')));
  assert_same(E, [nan(2, 7); zeros(1, 7)], 'empty');

  % Constant segments have no coefficient: S = 1 defines nothing.
  assert_same(quiet(@() SegcorrAnalog(1, 2, 10, x, y, 0)), [nan(2, 5); zeros(1, 5)], 'S = 1');

  % A missing sample (NaN) drops only its own segment.
  xm = x;
  xm(30) = NaN;
  M = quiet(@() SegcorrAnalog(25, 10, 100, xm, y, 0));
  assert(M(3, 11) == R(3, 11) - 1 && ~isnan(M(1, 11)));

  % Wrong argument count: entry line and help text, no result.
  text = evalc('SegcorrAnalog(1, 2, 3, 4, 5);');
  help_start = [entry 'Parameter number missmatch! SegcorrAnalog expects 6 parameters! See below...' nl];
  assert(strncmp(text, help_start, numel(help_start)), text);
  assert(numel(text) == numel(entry) + 1702);
  assert_no_result(@() SegcorrAnalog(1, 2, 3, 4, 5, 6, 7));

  % Rejected parameters: echo lines, then the error message, no result.
  text = evalc('SegcorrAnalog(5, 11, 10, x, y, 0);');
  assert(~isempty(strfind(text, ['Correlation window: 11' nl ...
      'Trial length: 10' nl 'Samples for the first channel: 300' nl ...
      'Samples for the second channel: 300' nl 'Erroneous parameters in the input... ' ...
      'The scaled correlation computation cannot proceed.' nl ...
      'Please check that the CorrelationWindow <= TrialLength' nl])), text);
  assert_no_result(@() SegcorrAnalog(5, 11, 10, x, y, 0));
  assert_no_result(@() SegcorrAnalog(-2, -3, 10, x, y, 0));

  % Refused arguments.
  invalid = 'SegcorrAnalog:invalidInput';
  expect_error(@() SegcorrAnalog(2, 3, 10, 'abc', y, 0), invalid, ...
               'SegcorrAnalog: argument 4 (SamplesA) must be a real vector');
  expect_error(@() SegcorrAnalog(2, 3, 10, x, ones(3, 4), 0), invalid, ...
               'SegcorrAnalog: argument 5 (SamplesB) must be a real vector');
  expect_error(@() SegcorrAnalog(2, 3, 10, x, y, []), invalid, ...
               'SegcorrAnalog: argument 6 (UseFisherZTransform) must be a real scalar');
  expect_error(@() SegcorrAnalog(2 + 1i, 3, 10, x, y, 0), invalid);
  expect_error(@() SegcorrAnalog(2, 3, 10, sparse(x), y, 0), invalid);
  expect_error(@() SegcorrAnalog(2, {3}, 10, x, y, 0), invalid);
  expect_error(@() SegcorrAnalog(2, 3, 10, x, struct('a', 1), 0), invalid);

  % Bins that cannot be allocated: out of memory, and the next call works.
  expect_error(@() quiet(@() SegcorrAnalog(1, 1e9, 1e9, x, y, 0)), 'SegcorrAnalog:outOfMemory');
  assert_same(quiet(@() SegcorrAnalog(25, 10, 100, x, y, 0)), R, 'after out of memory');
end

function r = pearson(x, y)
% The segment coefficient in the plug-in's arithmetic: double sums of the
% samples and of their single-precision products.
  n = double(numel(x));
  sx = sum(double(x)); sy = sum(double(y));
  sxx = sum(double(x .* x)); syy = sum(double(y .* y)); sxy = sum(double(x .* y));
  r = single((n * sxy - sx * sy) / sqrt((n * syy - sy * sy) * (n * sxx - sx * sx)));
end
