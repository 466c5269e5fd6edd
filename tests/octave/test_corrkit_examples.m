function test_corrkit_examples()
% TEST_CORRKIT_EXAMPLES  The worked examples of the README and of the help
% texts of corrkit_scaled, corrkit_classic and corrkit_ccg, with what they
% say they show.
  rand('seed', 1);
  randn('seed', 1);

  % README: 16 channels, channel 9 repeating channel 3 5 ms later.
  lfp = randn(100 * 2000, 16);
  lfp(6:end, 9) = lfp(6:end, 9) + lfp(1:end - 5, 3);
  C = corrkit_scaled(lfp, [], 25, 100, 2000);
  assert(isequal(size(C.r), [201 16 16]), 'README: size of C.r');
  [~, k] = max(C.r(:, 3, 9));
  assert(C.lags(k) == 5, 'README: channel 3 x channel 9 peaks at %d', C.lags(k));
  [~, k] = max(C.r(:, 9, 3));
  assert(C.lags(k) == -5, 'README: channel 9 x channel 3 peaks at %d', C.lags(k));
  events = [0 1500; 4000 6000; 9000 9800];
  P = corrkit_scaled(lfp, [], 25, 100, events, 'Pairs', [3 9; 9 3], 'KeepTrials', true);
  assert(isequal(size(P.r), [201 2]) && isequal(size(P.trial_sum), [201 2 3]), 'README: listed pairs');
  spikes = arrayfun(@(k) find(rand(1, 100 * 2000) < 0.02) - 1, 1:20, 'UniformOutput', false);
  D = corrkit_classic(spikes, lfp, 100, 2000, 'Normalize', 1);
  assert(isequal(size(D.r), [201 20 16]) && strcmp(D.method, 'triggered-average'), 'README: triggered averages');

  % help corrkit_scaled: channel 5 follows channel 2 by 3 ms.
  lfp = randn(100 * 2000, 8);
  lfp(4:end, 5) = lfp(4:end, 5) + lfp(1:end - 3, 2);
  C = corrkit_scaled(lfp, [], 25, 100, 2000);
  [~, k] = max(C.r(:, 2, 5));
  assert(C.lags(k) == 3, 'help corrkit_scaled: peaks at %d', C.lags(k));
  assert(isequal(size(reshape(C.r, numel(C.lags), [])'), [64 201]), 'help corrkit_scaled: lag x pair image');

  % help corrkit_classic: spike-triggered averages of 8 channels for 20 trains.
  trains = arrayfun(@(k) find(rand(1, 100 * 2000) < 0.01) - 1, 1:20, 'UniformOutput', false);
  C = corrkit_classic(trains, lfp, 100, 2000, 'Normalize', 1);
  assert(isequal(size(C.r), [201 20 8]) && all(isfinite(C.r(:))), 'help corrkit_classic');

  % help corrkit_ccg: 1 ms bins, +-50 ms, of 20 units at 30 kHz for 100 s,
  % in Hz: independent units fire at about 5 Hz around each other.
  fs = 30000;
  trains = arrayfun(@(k) find(rand(1, 100 * fs) < 5 / fs) - 1, 1:20, 'UniformOutput', false);
  C = corrkit_ccg(trains, 'Bin', 30, 'Window', 50, 'SamplingRate', fs, ...
                  'Span', [0 100 * fs], 'Normalize', 'rate');
  assert(isequal(size(C.r), [101 20 20]) && isequal(size(C.lag_times), [1 101]), 'help corrkit_ccg');
  assert(abs(mean(C.r(:, 3, 5)) - 5) < 1, 'help corrkit_ccg: %g Hz', mean(C.r(:, 3, 5)));
end
