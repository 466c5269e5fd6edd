function test_corrkit_connections()
% TEST_CORRKIT_CONNECTIONS  corrkit_connections on a recording with one
% planted excitatory and one planted inhibitory connection: what it finds
% and where, its counts against corrkit_ccg, its predictor and mid-p values
% against their definitions, untested pairs, defaults at other bin widths,
% the same bits for every thread count, and the refusals.
  rand('seed', 8);
  fs = 30000;
  n = 300 * fs;
  trains = arrayfun(@(k) sort(floor(rand(1, 3000) * n)), 1:4, 'UniformOutput', false);
  % 1 -> 2 excitatory: half of unit 1's spikes followed 40..49 samples
  % (1.33 to 1.63 ms) later by a spike of unit 2.
  drive = trains{1}(1:2:end);
  trains{2} = sort([trains{2}, drive + 40 + floor(rand(size(drive)) * 10)]);
  % 4 -| 3 inhibitory: no spike of unit 3 from 1 to 4 ms after unit 4's.
  after = false(size(trains{3}));
  for t = trains{4}
    after = after | (trains{3} - t >= 30 & trains{3} - t <= 120);
  end
  trains{3} = trains{3}(~after);
  trains{5} = sort(floor(rand(1, 60) * n));  % too few spikes to be tested as a reference

  C = corrkit_connections(trains, 'SamplingRate', fs, 'Threads', 3);
  assert(C.bin == 15 && C.window == 100 && C.sampling_rate == fs, 'defaults: 0.5 ms, +-50 ms');
  t = C.options;
  assert(t.sigma == 10 && t.hollow == 0.6 && isequal(t.excitatory, [2 5]) && ...
         isequal(t.inhibitory, [2 9]) && t.synchrony_half == 1 && t.min_spikes == 100 && ...
         t.alpha_excitatory == 0.001 && t.alpha_inhibitory == 0.001 && ...
         t.alpha_synchrony == 0.001, 'test defaults');
  found = [[C.table.pre]', [C.table.post]'];
  assert(isequal(found, [1 2; 4 3]), 'findings %s', mat2str(found));
  assert(isequal({C.table.kind}, {'excitatory', 'inhibitory'}), 'kinds');
  e = C.table(1);
  assert(e.peak_lag == 45 && abs(e.peak_lag_ms - 1.5) < 1e-12 && e.p < 1e-6 && ...
         e.transmission > 0.3 && e.transmission < 0.6, 'excitatory finding');
  assert(e.count == C.counts(C.lags == 3, 1, 2) && e.predictor == C.predictor(C.lags == 3, 1, 2), ...
         'the peak''s count and predictor');
  i = C.table(2);
  assert(i.peak_lag > 0 && i.peak_lag <= 9 * 15 && i.transmission < 0, 'inhibitory finding');
  % Transmission: the window's counts over the predictor per reference spike.
  window = @(first, last) ismember(C.lags, first:last);
  excess = sum(C.counts(window(2, 5), 1, 2) - C.predictor(window(2, 5), 1, 2)) / numel(trains{1});
  deficit = sum(C.counts(window(2, 9), 4, 3) - C.predictor(window(2, 9), 4, 3)) / numel(trains{4});
  close_to([e.transmission; i.transmission], [excess; deficit], 1e-12, 'transmission');

  expected_testable = true(5);
  expected_testable(logical(eye(5))) = false;  % autocorrelograms
  expected_testable(5, :) = false;             % unit 5 as the reference
  assert(isequal(C.testable, expected_testable), 'testable %s', mat2str(C.testable));
  assert(isequal(C.reference_spikes, repmat(cellfun(@numel, trains)', 1, 5)), 'reference spikes');

  % The counts are corrkit_ccg's; the predictor and the p-values follow
  % their definitions.
  G = corrkit_ccg(trains, 'Bin', 15, 'Window', 100, 'SamplingRate', fs);
  assert_bits(C.counts, G.r, 'counts');
  assert_bits(C.ccg.r, G.r, 'the ccg struct');
  for pair = [1 2; 4 3; 2 1; 5 1]'
    [a, b] = deal(pair(1), pair(2));
    what = sprintf('pair (%d, %d)', a, b);
    counts = C.counts(:, a, b);
    predictor = hollowed(counts, 10, 0.6);
    close_to(C.predictor(:, a, b), predictor, 1e-12, [what ': predictor']);
    [excess, deficit] = mid_p(counts, C.predictor(:, a, b));
    close_to(C.p_excess(:, a, b), excess, 1e-9, [what ': p_excess']);
    close_to(C.p_deficit(:, a, b), deficit, 1e-9, [what ': p_deficit']);
  end
  again = corrkit_connections(trains, 'SamplingRate', fs, 'Threads', 1);
  again.ccg.params.Threads = 3;  % the one field that says how it ran
  assert(isequaln(again, C), 'one thread against three');

  % Listed pairs; other bin widths, with the defaults at that width.
  L = corrkit_connections(trains, 'SamplingRate', fs, 'Pairs', [4 3; 1 2; 2 1]);
  assert(isequal(L.pairs, [4 3; 1 2; 2 1]) && isequal(size(L.counts), [201 3]), 'listed pairs');
  assert(isequal([[L.table.pre]', [L.table.post]'], [4 3; 1 2]) && isequal(L.testable, true(3, 1)), ...
         'listed findings');
  W = corrkit_connections(trains, 'SamplingRate', fs, 'Bin', 30);
  w = W.options;
  % 1 ms bins: centres 1, 2 ms within 0.8 .. 2.8; 1 .. 4 ms within 0.8 .. 4.8.
  assert(W.window == 50 && w.sigma == 5 && isequal(w.excitatory, [1 2]) && ...
         isequal(w.inhibitory, [1 4]) && w.synchrony_half == 0, 'defaults at 1 ms bins');
  % 25 kHz: 0.5 ms is 12.5 samples, rounded half to even.
  H = corrkit_connections(trains, 'SamplingRate', 25000, 'Pairs', [1 2]);
  assert(H.bin == 12 && H.window == 104 && H.options.sigma == 5 / (1000 * 12 / 25000) && ...
         isequal(H.options.excitatory, [2 5]), '25 kHz defaults');
  assert(strcmp(W.table(1).kind, 'excitatory') && W.table(1).peak_lag == 30, '1 ms bins');
  O = corrkit_connections(trains, 'SamplingRate', fs, 'ExcitatoryMs', [1.5 1.5], 'MinSpikes', 5000);
  assert(isequal(O.options.excitatory, [3 3]), 'a window of one bin');
  assert(isempty(O.table) && ~any(O.testable(:)), 'no reference with 5000 spikes');

  invalid = 'corrkit:invalidInput';
  options = ['''SamplingRate'', ''Bin'', ''Window'', ''Span'', ''Trials'', ''Pairs'', ' ...
             '''EventRate'', ''Threads'', ''Progress'', ''SigmaMs'', ''Hollow'', ''ExcitatoryMs'', ' ...
             '''InhibitoryMs'', ''SynchronyMs'', ''Alpha'', ''AlphaInhibitory'', ' ...
             '''AlphaSynchrony'' and ''MinSpikes'''];
  refused = {
    @() corrkit_connections(trains), ...
      'option ''SamplingRate'' is missing: corrkit_connections needs the sampling rate in Hz'
    @() corrkit_connections(trains, 'SamplingRate', fs, 'Bin', 300), ...
      'option ''ExcitatoryMs'': no bin centre of 10 ms bins lies within 0.8 .. 2.8 ms'
    @() corrkit_connections(trains, 'SamplingRate', fs, 'Window', 6), ...
      'option ''Window'': K = 6 bins does not reach the test''s windows (9 bins)'
    @() corrkit_connections(trains, 'SamplingRate', fs, 'Normalize', 'rate'), ...
      ['unknown option ''Normalize''; the options are ' options]
    @() corrkit_connections(trains, 'SamplingRate', fs, 'ExcitatoryMs', [3 2]), ...
      'option ''ExcitatoryMs'': start 3 ms is after stop 2 ms'
    @() corrkit_connections(trains, 'SamplingRate', fs, 'SigmaMs', -1), ...
      'option ''SigmaMs'' must be a time in milliseconds >= 0, got -1'
    @() corrkit_connections(trains, 'SamplingRate', fs, 'Hollow', 2), ...
      'option ''Hollow'' must lie between 0 and 1, got 2'
    @() corrkit_connections(trains, 'SamplingRate', fs, 'Alpha', 0), ...
      'option ''Alpha'' must lie between 0 and 1, got 0'
    @() corrkit_connections(trains, trains, 'SamplingRate', fs), ...
      ['argument 2 must be an option name (' options '), got a 1x5 cell array']
  };
  for c = 1:size(refused, 1)
    expect_error(refused{c, 1}, invalid, ['corrkit_connections: ' refused{c, 2}]);
  end
end

% The correlogram convolved with the hollowed Gaussian: weights
% exp(-x^2 / (2 sigma^2)) at x = -m..m, m = ceil(3 sigma), the centre one
% times (1 - hollow), normalised to sum 1; the correlogram first extended by
% m bins at each end, mirrored with the end bin repeated.
function predictor = hollowed(counts, sigma, hollow)
  m = ceil(3 * sigma);
  x = (-m:m)';
  w = exp(-x .^ 2 / (2 * sigma ^ 2));
  w(m + 1) = w(m + 1) * (1 - hollow);
  w = w / sum(w);
  c = counts(:);
  extended = [c(m:-1:1); c; c(end:-1:end - m + 1)];
  predictor = zeros(size(c));
  for k = 1:numel(c)
    predictor(k) = sum(w .* extended(k:k + 2 * m));
  end
end

% Poisson mid-p values of each count against its mean, each tail summed
% term by term: excess = P(X > n) + P(X = n) / 2, deficit = P(X < n) + P(X = n) / 2.
function [excess, deficit] = mid_p(counts, means)
  excess = zeros(size(counts));
  deficit = zeros(size(counts));
  for k = 1:numel(counts)
    n = counts(k);
    mu = means(k);
    f = @(j) exp(j * log(mu) - mu - gammaln(j + 1));
    below = f(0:n - 1);
    above = f(n + 1:n + 200 + ceil(20 * sqrt(mu)));
    excess(k) = sum(above) + f(n) / 2;
    deficit(k) = sum(below) + f(n) / 2;
  end
end

% Within a relative tolerance where the expected value is not tiny.
function close_to(actual, expected, tolerance, what)
  big = abs(expected) > 1e-200;
  error_ = abs(actual(big) - expected(big)) ./ abs(expected(big));
  assert(isequal(size(actual), size(expected)) && all(error_ <= tolerance), ...
         '%s: largest relative error %g', what, max(error_));
  assert(all(abs(actual(~big)) <= 1e-190), '%s: tiny values', what);
end
