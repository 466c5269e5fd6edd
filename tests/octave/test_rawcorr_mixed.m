function test_rawcorr_mixed()
% RawcorrMixed as a user calls it in Octave: printed text, results, refusals.
  nl = sprintf('\n');
  entry = ['Entry in classic STA function...' nl];
  success = ['Spike triggered average computed successfully!' nl];

  % Printed trace and result of a small example: W = 1, one trial of 10
  % samples 1 .. 10, events at 2 and 5.
  x = 1:10;
  text = evalc('R = RawcorrMixed(1, 10, [2 5], x, 1);');
  assert(strcmp(text, [entry 'Correlation window: 1' nl 'Trial length: 10' nl ...
                       'Time stamps: 2' nl 'Samples: 10' nl success]), text);
  assert(isequal(size(R), [1 3]) && isa(R, 'double') && isreal(R));
  assert_same(R, [3.5 4.5 5.5], 'plain mean');
  % Every flag but 1 scales the mean by the number of events; 1.9 is 1.
  for flag = [0 2 -1]
    assert_same(quiet(@() RawcorrMixed(1, 10, [2 5], x, flag)), [7 9 11], sprintf('flag %d', flag));
  end
  assert_same(quiet(@() RawcorrMixed(1, 10, [2 5], x, 1.9)), R, 'flag 1.9');
  % Scalars and time stamps are truncated toward zero; int32, single,
  % columns and scalars of other classes give the same result.
  assert_same(quiet(@() RawcorrMixed(1.9, 10.5, [2.7 5.2], x, 1)), R, 'truncated');
  assert_same(quiet(@() RawcorrMixed(1, 10, int32([2 5]), single(x), 1)), R, 'int32/single');
  assert_same(quiet(@() RawcorrMixed(1, 10, [2; 5], x', 1)), R, 'columns');
  assert_same(quiet(@() RawcorrMixed(true, uint8(10), [2 5], x, int8(1))), R, 'scalar classes');

  % A recording: the signal rises 3 samples after each event. Against the
  % average written out in Octave, in single precision and event order.
  rand('seed', 11); randn('seed', 11);
  n = 5000; w = 10; t = 1000;
  events = find(rand(1, n) < 0.05) - 1;           % time stamps from 0
  y = randn(1, n);
  y(events(events + 3 < n) + 4) += 2;             % sample i is y(i + 1)
  A = quiet(@() RawcorrMixed(w, t, events, y, 1));
  assert(isequal(size(A), [1 2 * w + 1]));
  assert_same(A, slow_average(w, t, events, y, 1), 'recording, plain');
  [~, peak] = max(A);
  assert(peak == w + 1 + 3, 'the planted lag +3 is the peak');
  S = quiet(@() RawcorrMixed(w, t, events, y, 0));
  assert_same(S, slow_average(w, t, events, y, 0), 'recording, scaled');

  % A window as long as the trial: events in several trials still give a
  % real average. Only lags near +-T, which few events of a trial can reach,
  % may stay NaN.
  full = quiet(@() RawcorrMixed(t, t, events, y, 1));
  assert(all(~isnan(full(t - 900:t + 900))) && isnan(full(1)) && isnan(full(end)), 'W = T');
  assert_same(full, slow_average(t, t, events, y, 1), 'W = T');

  % A stray time stamp past the end of the signal hides nothing; with the
  % flag 1 it changes nothing at all.
  k = numel(events);
  stray = [events(1:floor(k / 2)) 10 * n events(floor(k / 2) + 1:end)];
  assert_same(quiet(@() RawcorrMixed(w, t, stray, y, 1)), A, 'stray time stamp');

  % Nothing to average: all NaN, and the call succeeds.
  text = evalc('E = RawcorrMixed(2, 10, [], y, 1);');
  assert(strcmp(text, [entry 'Correlation window: 2' nl 'Trial length: 10' nl ...
                       'Time stamps: 0' nl sprintf('Samples: %d', n) nl success]), text);
  assert_same(E, nan(1, 5), 'no events');
  assert_same(quiet(@() RawcorrMixed(2, 10, events, [], 0)), nan(1, 5), 'no samples');
  assert_same(quiet(@() RawcorrMixed(2, 10, -50, y, 0)), nan(1, 5), 'negative trial');

  % Wrong argument count: entry line and help text, no result.
  text = evalc('RawcorrMixed(1, 2, 3, 4);');
  help_start = [entry 'Parameter number missmatch! RawcorrMixed expects 5 parameters! See below...' nl];
  assert(strncmp(text, help_start, numel(help_start)), text);
  assert(numel(text) == numel(entry) + 745);
  assert_no_result(@() RawcorrMixed(1, 2, 3, 4));
  assert_no_result(@() RawcorrMixed(1, 2, 3, 4, 5, 6));

  % Rejected parameters: echo lines, then the error message, no result.
  text = evalc('RawcorrMixed(11, 10, events, y, 0);');
  assert(strcmp(text, [entry 'Correlation window: 11' nl 'Trial length: 10' nl ...
      sprintf('Time stamps: %d', k) nl sprintf('Samples: %d', n) nl ...
      'Erroneous parameters in the input... The STA computation cannot proceed.' nl ...
      'Please check that the CorrelationWindow <= TrialLength' nl]), text);
  assert_no_result(@() RawcorrMixed(11, 10, events, y, 0));
  assert_no_result(@() RawcorrMixed(0, 10, events, y, 0));
  assert_no_result(@() RawcorrMixed(0.9, 10, events, y, 0));
  assert_no_result(@() RawcorrMixed(-1, 10, events, y, 0));
  assert_no_result(@() RawcorrMixed(-4, -1, events, y, 0));

  % Refused arguments.
  invalid = 'RawcorrMixed:invalidInput';
  expect_error(@() RawcorrMixed(2, 10, 'abc', y, 0), invalid, ...
               'RawcorrMixed: argument 3 (TimeStampsA) must be a real vector');
  expect_error(@() RawcorrMixed(2, 10, events, ones(3, 4), 0), invalid, ...
               'RawcorrMixed: argument 4 (SamplesB) must be a real vector');
  expect_error(@() RawcorrMixed(2, 10, events, y, []), invalid, ...
               'RawcorrMixed: argument 5 (Normalize) must be a real scalar');
  expect_error(@() RawcorrMixed(2 + 1i, 10, events, y, 0), invalid);
  expect_error(@() RawcorrMixed(2, 10, events, sparse(y), 0), invalid);
  expect_error(@() RawcorrMixed(2, {10}, events, y, 0), invalid);

  % Bins that cannot be allocated: out of memory, and the next call works.
  expect_error(@() quiet(@() RawcorrMixed(1e9, 1e9, events, y, 0)), 'RawcorrMixed:outOfMemory');
  assert_same(quiet(@() RawcorrMixed(w, t, events, y, 1)), A, 'after out of memory');
end

function R = slow_average(w, t, events, y, flag)
% The event-triggered average from its definition: each event reaches the
% samples of its own trial (clipped to the signal), summed in single
% precision in event order; an event counts when its trial starts at or after
% time 0 and holds at least two samples of the signal.
  n = numel(y);
  y = single(y);
  sums = zeros(1, 2 * w + 1, 'single');
  counts = zeros(1, 2 * w + 1);
  processed = 0;
  for e = events
    start = fix(e / t) * t;
    last = min(start + t - 1, n - 1);
    if start < 0 || start >= last
      continue;
    end
    processed += 1;
    for d = -w:w
      if e + d >= start && e + d <= last
        sums(d + w + 1) = sums(d + w + 1) + y(e + d + 1);
        counts(d + w + 1) += 1;
      end
    end
  end
  if flag == 1
    R = sums ./ single(counts);
  else
    R = (single(processed) .* sums) ./ single(counts);
  end
  R(counts == 0) = NaN;
  R = double(R);
end
