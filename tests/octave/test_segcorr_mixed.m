function test_segcorr_mixed()
% SegcorrMixed as a user calls it in Octave: printed text, results, refusals.
  nl = sprintf('\n');
  entry = ['Entry in scaled STA function...' nl];

  % Printed trace and the three rows of a small example: one trial of 8
  % samples, segments of 4, events at 1 and 5.
  x = [1 5 2 3 7 4 6 8];
  text = evalc('R = SegcorrMixed(4, 1, 8, [1 5], x, 0);');
  assert(strcmp(text, [entry 'Scale segment size: 4' nl 'Correlation window: 1' nl ...
                       'Trial length: 8' nl 'Time stamps: 2' nl 'Samples: 8' nl ...
                       'Scaled correlation computed successfully!' nl]), text);
  assert(isequal(size(R), [3 3]) && isa(R, 'double') && isreal(R));
  % Lag -1 has no complete segment; lag 0 takes samples 1 5 2 3 with the
  % event on the 5; lag +1 takes 5 2 3 7 with the event on the 2.
  r0 = double(single(0.76063877));
  r1 = double(single(-0.58585012));
  assert_same(R, [NaN r0 r1; NaN r0 r1; 0 1 1], 'small example');
  % Time stamps are truncated toward zero; int32, single, columns and
  % scalars of other classes give the same result.
  assert_same(quiet(@() SegcorrMixed(4.9, 1, 8, [1.7 5.2], x, 0)), R, 'truncated');
  assert_same(quiet(@() SegcorrMixed(4, 1, 8, int32([1 5]), single(x), 0)), R, 'int32/single');
  assert_same(quiet(@() SegcorrMixed(4, 1, 8, [1; 5], x', 0)), R, 'columns');
  assert_same(quiet(@() SegcorrMixed(uint8(4), true, 8, [1 5], x, 0.5)), R, 'scalar classes');

  % A recording: the signal rises 3 samples after each event, so lag +3 is
  % the peak.
  rand('seed', 7); randn('seed', 7);
  n = 5000;
  events = find(rand(1, n) < 0.05) - 1;           % time stamps from 0
  y = randn(1, n);
  y(events(events + 3 < n) + 4) += 2;             % sample i is y(i + 1)
  P = quiet(@() SegcorrMixed(20, 10, 1000, events, y, 0));
  assert(isequal(size(P), [3 21]));
  [~, peak] = max(P(1, :));
  assert(peak == 10 + 1 + 3, 'the planted lag +3 is the peak');
  assert(all(P(3, :) > 0) && all(abs(P(1, :)) <= 1));
  % Plain mode: row 1 is row 2 over row 3 in single precision.
  assert_same(P(1, :), double(single(P(2, :)) ./ single(P(3, :))), 'plain mean');
  % Fisher averaging keeps the counts.
  F = quiet(@() SegcorrMixed(20, 10, 1000, events, y, 1));
  assert_same(F(3, :), P(3, :), 'Fisher counts');
  assert(all(abs(F(1, :)) <= 1.12) && abs(F(1, 14) - P(1, 14)) < 0.05);

  % A missing sample (NaN) removes only the segments that hold it.
  ym = y;
  ym(2511) = NaN;
  M = quiet(@() SegcorrMixed(20, 10, 1000, events, ym, 0));
  assert(all(~isnan(M(1, :))) && all(M(3, :) <= P(3, :)) && any(M(3, :) < P(3, :)));
  assert(sum(P(3, :) - M(3, :)) <= 21, 'at most one segment per lag');

  % A stray time stamp past the end of the signal does not hide the events
  % that follow it.
  k = numel(events);
  stray = [events(1:floor(k / 2)) 10 * n events(floor(k / 2) + 1:end)];
  assert_same(quiet(@() SegcorrMixed(20, 10, 1000, stray, y, 0)), P, 'stray time stamp');
  % Events of a trial run past a short signal's end: the trial still counts.
  short = quiet(@() SegcorrMixed(20, 10, 1000, events, y(1:2500), 0));
  assert_same(short, quiet(@() SegcorrMixed(20, 10, 1000, events(events < 2500), y(1:2500), 0)), ...
              'events past the end');

  % Nothing defined: no events, no samples, S = 1, S = T.
  undefined = [nan(2, 7); zeros(1, 7)];
  text = evalc('E = SegcorrMixed(2, 3, 10, [], y, 0);');
  assert(~isempty(strfind(text, ['Time stamps: 0' nl])) && ...
         ~isempty(strfind(text, 'Scaled correlation computed successfully!')), text);
  assert_same(E, undefined, 'no events');
  assert_same(quiet(@() SegcorrMixed(2, 3, 10, events, [], 0)), undefined, 'no samples');
  assert_same(quiet(@() SegcorrMixed(1, 3, 10, events, y, 0)), undefined, 'S = 1');
  assert_same(quiet(@() SegcorrMixed(10, 3, 10, events, y, 0)), undefined, 'S = T');

  % Wrong argument count: entry line and help text, no result.
  text = evalc('SegcorrMixed(1, 2, 3, 4, 5);');
  help_start = [entry 'Parameter number missmatch! SegcorrMixed expects 6 parameters! See below...' nl];
  assert(strncmp(text, help_start, numel(help_start)), text);
  assert(numel(text) == numel(entry) + 1758);
  assert_no_result(@() SegcorrMixed(1, 2, 3, 4, 5, 6, 7));

  % Rejected parameters: echo lines, then the error message, no result.
  text = evalc('SegcorrMixed(11, 5, 10, events, y, 0);');
  assert(strcmp(text, [entry 'Scale segment size: 11' nl 'Correlation window: 5' nl ...
      'Trial length: 10' nl sprintf('Time stamps: %d', k) nl 'Samples: 5000' nl ...
      'Erroneous parameters in the input... The scaled correlation computation cannot proceed.' nl ...
      'Please check that the CorrelationWindow <= TrialLength and ScaleWindow <= TrialLength' nl]), text);
  assert_no_result(@() SegcorrMixed(11, 5, 10, events, y, 0));
  assert_no_result(@() SegcorrMixed(5, 11, 10, events, y, 0));
  assert_no_result(@() SegcorrMixed(0, 5, 10, events, y, 0));
  assert_no_result(@() SegcorrMixed(-2, -3, 10, events, y, 0));

  % Refused arguments.
  invalid = 'SegcorrMixed:invalidInput';
  expect_error(@() SegcorrMixed(2, 3, 10, 'abc', y, 0), invalid, ...
               'SegcorrMixed: argument 4 (TimeStampsA) must be a real vector');
  expect_error(@() SegcorrMixed(2, 3, 10, events, ones(3, 4), 0), invalid, ...
               'SegcorrMixed: argument 5 (SamplesB) must be a real vector');
  expect_error(@() SegcorrMixed(2, 3, 10, events, y, []), invalid, ...
               'SegcorrMixed: argument 6 (UseFisherZTransform) must be a real scalar');
  expect_error(@() SegcorrMixed(2 + 1i, 3, 10, events, y, 0), invalid);
  expect_error(@() SegcorrMixed(2, 3, 10, sparse(events), y, 0), invalid);
  expect_error(@() SegcorrMixed(2, {3}, 10, events, y, 0), invalid);

  % Bins that cannot be allocated: out of memory, and the next call works.
  expect_error(@() quiet(@() SegcorrMixed(1, 1e9, 1e9, events, y, 0)), 'SegcorrMixed:outOfMemory');
  assert_same(quiet(@() SegcorrMixed(20, 10, 1000, events, y, 0)), P, 'after out of memory');
end
