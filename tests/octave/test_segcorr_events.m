function test_segcorr_events()
% SegcorrEvents as a user calls it in Octave: printed text, results, refusals.
  nl = sprintf('\n');
  entry = ['Entry into compute scaled correlogram-BB function...' nl];

  % Printed trace and the three rows of a worked example: S = 5, W = 1.
  a = [0 3 5 6];
  b = [1 3 6 9];
  text = evalc('R = SegcorrEvents(5, 1.9, 100, a, b, 0);');
  assert(strcmp(text, [entry 'Scale segment window size: 5' nl 'Correlation window: 1' nl ...
                       'Trial length: 100' nl 'Time stamps for the first binary variable: 4' nl ...
                       'Time stamps for the second binary variable: 4' nl ...
                       'Scaled correlogram computed successfully!' nl]), text);
  assert(isa(R, 'double') && isreal(R));
  expected = double([single(-0.70412415) single(1/6) single(1/6);
                     single(-1.4082483) single(1/3) single(1/3); 2 2 2]);
  assert_same(R, expected, 'worked example');

  % One coincidence in a segment of 4 units; a repeated time stamp meets one
  % partner; a train that fills its segment gives no coefficient.
  R = quiet(@() SegcorrEvents(4, 1, 100, 1, 1, 0));
  assert_same(R(:, 2), [1; 1; 1], 'one event');
  R = quiet(@() SegcorrEvents(4, 1, 100, [5 5], 5, 0));
  assert_same(R(:, 2), double([single(0.57735026); single(0.57735026); 1]), 'repeated');
  R = quiet(@() SegcorrEvents(2, 1, 100, [4 5], 4, 0));
  assert_same(R(:, 2), [nan; nan; 0], 'full segment');
  % Events in different trials never meet, although lag +2 would join them.
  assert_same(quiet(@() SegcorrEvents(2, 3, 10, 9, 11, 0)), [nan(2, 7); zeros(1, 7)], 'no paired trial');

  % Spike times as int32, uint32, int64 and double, rows or columns: one result.
  rand('seed', 3);
  x = sort(floor(20000 * rand(1, 1500)));
  y = sort([x(1:2:end) + 3, floor(20000 * rand(1, 700))]);
  R = quiet(@() SegcorrEvents(20, 10, 1000, x, y, 0));
  assert(all(R(3, :) > 0));
  [~, peak] = max(R(1, :));
  assert(peak == 10 + 1 + 3, 'the planted lag +3 is the peak');
  assert_same(quiet(@() SegcorrEvents(20, 10, 1000, int32(x), int32(y), 0)), R, 'int32');
  assert_same(quiet(@() SegcorrEvents(20, 10, 1000, uint32(x), uint32(y), 0)), R, 'uint32');
  assert_same(quiet(@() SegcorrEvents(20, 10, 1000, int64(x)', int64(y)', 0)), R, 'int64 columns');
  assert_same(quiet(@() SegcorrEvents(20, 10, 1000, x + 0.9, y + 0.5, 0)), R, 'truncated');

  % Fisher averaging keeps the counts.
  F = quiet(@() SegcorrEvents(20, 10, 1000, x, y, 1));
  assert_same(F(3, :), R(3, :), 'Fisher counts');
  assert(all(abs(F(1, :)) <= 1.12));

  % Time stamps at the 32-bit limits run and give a defined result.
  top = int32([2147483645 2147483646 2147483647]);
  E = quiet(@() SegcorrEvents(3, 2, 10, top, top, 0));
  assert_same(E(:, 3), [1; 2; 2], 'at the limit');
  E = quiet(@() SegcorrEvents(3, 2, 10, -double(top) - 1, -double(top) - 1, 0));
  assert(isequal(size(E), [3 5]));

  % Empty input: NaN, NaN, 0 everywhere, still a success.
  text = evalc('E = SegcorrEvents(2, 3, 10, [], x, 0);');
  assert(~isempty(strfind(text, ['Time stamps for the first binary variable: 0' nl])));
  assert(~isempty(strfind(text, 'Scaled correlogram computed successfully!')));
  assert_same(E, [nan(2, 7); zeros(1, 7)], 'empty');

  % Wrong argument count: entry line and help text, no result.
  text = evalc('SegcorrEvents(1, 2, 3, 4, 5);');
  help_start = [entry 'Parameter number missmatch! SegcorrEvents expects 6 parameters! See below...' nl];
  assert(strncmp(text, help_start, numel(help_start)), text);
  assert(numel(text) == numel(entry) + 1750);
  assert_no_result(@() SegcorrEvents(1, 2, 3, 4, 5, 6, 7));

  % Rejected parameters: echo lines, then the error message, no result.
  text = evalc('SegcorrEvents(5, 11, 10, x, y, 0);');
  assert(~isempty(strfind(text, ['Correlation window: 11' nl 'Trial length: 10' nl ...
      'Time stamps for the first binary variable: 1500' nl ...
      'Time stamps for the second binary variable: 1450' nl ...
      'Erroneous parameters in the input... The scaled correlation computation cannot proceed.' nl ...
      'Please check the input parameters'' value.' nl])), text);
  assert_no_result(@() SegcorrEvents(5, 11, 10, x, y, 0));
  assert_no_result(@() SegcorrEvents(2, 0, 10, x, y, 0));
  assert_no_result(@() SegcorrEvents(-2, -3, 10, x, y, 0));

  % Refused arguments.
  invalid = 'SegcorrEvents:invalidInput';
  expect_error(@() SegcorrEvents(2, 3, 10, 'abc', y, 0), invalid, ...
               'SegcorrEvents: argument 4 (TimeStampsA) must be a real vector');
  expect_error(@() SegcorrEvents(2, 3, 10, x, ones(3, 4), 0), invalid, ...
               'SegcorrEvents: argument 5 (TimeStampsB) must be a real vector');
  expect_error(@() SegcorrEvents(2, 3, 10, x, y, []), invalid, ...
               'SegcorrEvents: argument 6 (UseFisherZTransform) must be a real scalar');
  expect_error(@() SegcorrEvents(2 + 1i, 3, 10, x, y, 0), invalid);
  expect_error(@() SegcorrEvents(2, 3, 10, sparse(x), y, 0), invalid);
  expect_error(@() SegcorrEvents(2, {3}, 10, x, y, 0), invalid);
  expect_error(@() SegcorrEvents(2, 3, 10, x, struct('a', 1), 0), invalid);

  % Bins that cannot be allocated: out of memory, and the next call works.
  expect_error(@() quiet(@() SegcorrEvents(1, 1e9, 1e9, x, y, 0)), 'SegcorrEvents:outOfMemory');
  assert_same(quiet(@() SegcorrEvents(20, 10, 1000, x, y, 0)), R, 'after out of memory');
end
