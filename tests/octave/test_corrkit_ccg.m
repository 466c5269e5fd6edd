function test_corrkit_ccg()
% TEST_CORRKIT_CCG  corrkit_ccg against correlograms made here from their
% definition (every pairwise difference of stamps, binned and counted):
% both bin conventions, odd and even bins, K = 1 and a wide window, equal
% stamps, an empty train, spikes on trial edges, trial lists, self-pairs in
% and out, every normalisation, the mirror of centred bins, 'upper' pairs,
% converted event rates, the surrogate fields, and the refusals with their
% messages.
  rand('seed', 5);
  fs = 1000;
  trains = cell(1, 5);
  for u = 1:4
    trains{u} = sort(floor(rand(1, 70) * 3000));
  end
  trains{2} = sort([trains{2}, trains{2}(5:9), 0, 2999]);  % equal stamps; the span's ends
  trains{3} = sort([trains{3}, 1000, 1000, 999, 1999, 2000]);  % on and beside trial edges
  trains{5} = [];                                              % an empty train
  edges = [0 1000; 1000 2000; 2000 3000];
  short = [0 150; 400 430; 1000 2000; 2600 2607];  % shorter than the window: expected clipped

  % bins, B, K, self-pairs, normalisation, trials ([]: the whole recording)
  cases = {
    'centered', 1, 1, false, 'count', []
    'centered', 4, 6, false, 'count', edges
    'centered', 5, 40, false, 'count', []
    'centered', 4, 6, true, 'count', edges
    'floor', 1, 1, false, 'count', edges
    'floor', 4, 6, false, 'count', []
    'floor', 5, 40, true, 'count', edges
    'floor', 3, 7, false, 'count', short
    'centered', 4, 6, false, 'per_reference', edges
    'floor', 5, 9, false, 'rate', []
    'centered', 2, 30, false, 'expected', short
    'floor', 4, 6, true, 'expected', edges
    'centered', 3, 8, false, 'expected', 1000
  };
  for c = 1:size(cases, 1)
    [bins, B, K, self, normalize, trials] = cases{c, :};
    what = sprintf('case %d (%s, B = %d, K = %d, self-pairs %d, %s)', c, bins, B, K, self, normalize);
    C = corrkit_ccg(trains, 'Bin', B, 'Window', K, 'Bins', bins, 'SelfPairs', self, ...
                    'Normalize', normalize, 'Trials', trials, 'SamplingRate', fs, 'Threads', 3);
    ranges = trial_ranges(trials, trains);
    assert(isequal(C.trials, ranges), '%s: trials', what);
    [ks, lag_counts, bin_edges, centres] = binning(B, K, bins);
    assert(isequal(C.lags, ks) && isequal(C.lag_counts, lag_counts) && ...
           isequal(C.bin_edges, bin_edges) && isequal(C.bin_centers, centres) && ...
           isequal(C.lag_times, centres / fs), '%s: bins', what);
    assert(C.bin == B && C.window == K && strcmp(C.convention, bins) && ...
           strcmp(C.normalize, normalize) && C.self_pairs == self && C.sampling_rate == fs && ...
           strcmp(C.method, 'binned-count'), '%s: binning fields', what);
    assert(isequal(size(C.r), [numel(ks) 5 5]), '%s: size', what);
    for i = 1:5
      for j = 1:5
        expected = oracle(trains{i}, trains{j}, i == j && ~self, ranges, B, K, bins, normalize, fs);
        same_values(C.r(:, i, j)', expected, normalize, sprintf('%s, pair (%d, %d)', what, i, j));
      end
    end
    if strcmp(bins, 'centered') && strcmp(normalize, 'count')
      for i = 1:5
        for j = 1:5
          assert_bits(C.r(:, j, i), flipud(C.r(:, i, j)), sprintf('%s: mirror of (%d, %d)', what, i, j));
        end
      end
    end
  end

  % The whole recording: from the earliest stamp to one past the latest,
  % or the span given; a train against itself as B keeps every pairing.
  C = corrkit_ccg(trains, 'Bin', 4, 'Window', 6);
  assert(isequal(C.span, [0 3000]) && isequal(C.trials, [0 3000]), 'span from the stamps');
  assert(isempty(C.sampling_rate) && isempty(C.lag_times) && isempty(C.pairs), 'no rate, all pairs');
  assert(all(C.r(:, 5, :)(:) == 0) && all(C.r(:, :, 5)(:) == 0), 'an empty train counts 0');
  S = corrkit_ccg(trains(1:3), 'Bin', 4, 'Window', 6, 'Span', [0 5000], 'Normalize', 'expected');
  assert(isequal(S.span, [0 5000]) && isequal(S.trials, [0 5000]), 'span given');
  same_values(S.r(:, 3, 1)', oracle(trains{3}, trains{1}, false, [0 5000], 4, 6, 'centered', ...
                                    'expected', fs), 'expected', 'span given');
  kept = corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'SelfPairs', true);
  twice = corrkit_ccg(trains, trains, 'Bin', 4, 'Window', 6);
  assert_bits(twice.r, kept.r, 'a train given as B pairs every event');
  assert(any(kept.r(:) ~= C.r(:)), 'self-pairs change the autocorrelograms');

  % Listed and upper pairs: the columns of the full result.
  U = corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Pairs', 'upper');
  [jj, ii] = meshgrid(1:5, 1:5);
  upper = sortrows([ii(ii <= jj), jj(ii <= jj)]);
  assert(isequal(U.pairs, upper) && strcmp(U.params.Pairs, 'upper'), 'upper pairs a-major');
  listed = [3 1; 2 2; 5 4];
  L = corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Pairs', listed);
  assert(isequal(L.pairs, listed), 'listed pairs');
  for p = 1:size(upper, 1)
    assert_bits(U.r(:, p), C.r(:, upper(p, 1), upper(p, 2)), sprintf('upper pair %d', p));
  end
  for p = 1:size(listed, 1)
    assert_bits(L.r(:, p), C.r(:, listed(p, 1), listed(p, 2)), sprintf('listed pair %d', p));
  end
  A = corrkit_ccg(trains(1:2), trains(3:5), 'Bin', 4, 'Window', 6, 'Span', [0 3000]);
  assert(isequal(size(A.r), [13 2 3]), 'two sets');
  assert_bits(A.r(:, 2, 1), C.r(:, 2, 3), 'A x B against the pairs within one set');

  % Stamps counted at another rate: converted to the nearest sampling unit,
  % halves away from zero, before anything else.
  slow = {[0 1 3 5 8], [2 3 7]};  % at 20 Hz; x 3 / 2 at 30 Hz
  at = @(t) sign(t) .* floor(abs(t) * 3 / 2 + 1 / 2);
  E = corrkit_ccg(slow, 'Bin', 2, 'Window', 4, 'EventRate', 20, 'SamplingRate', 30);
  D = corrkit_ccg(cellfun(at, slow, 'UniformOutput', false), 'Bin', 2, 'Window', 4, 'SamplingRate', 30);
  assert_bits(E.r, D.r, 'converted rates');
  assert(isequal(E.span, [0 13]), 'converted span');

  % Surrogates: the fields and their shapes, the per-pair global p, and the
  % same bits for a seed whatever the threads.
  options = {'Bin', 4, 'Window', 6, 'Trials', 500, 'Surrogate', 'jitter', 'Jitter', 25, ...
             'Surrogates', 60, 'Seed', 9};
  J = corrkit_ccg(trains, options{:}, 'Threads', 1);
  s = J.surrogate;
  assert(strcmp(s.method, 'jitter') && s.n == 60 && s.seed == 9 && s.alpha == 0.05, 'surrogate');
  for f = {'mean', 'lower', 'upper', 'global_lower', 'global_upper', 'p'}
    assert(isequal(size(s.(f{1})), [13 5 5]), f{1});
  end
  assert(isequal(size(s.global_p), [5 5]), 'global_p of all pairs');
  defined = s.global_p(~isnan(s.global_p));
  assert(~isempty(defined) && all(defined >= 1 / 61 & defined <= 1), 'global_p in [1/(n+1), 1]');
  assert(isequaln(J.corrected, J.r - s.mean), 'corrected');
  assert_bits(corrkit_ccg(trains, options{:}, 'Threads', 4).surrogate.global_p, s.global_p, 'threads');
  JU = corrkit_ccg(trains, options{:}, 'Pairs', 'upper');
  assert(isequal(size(JU.surrogate.global_p), [15 1]) && isequal(size(JU.surrogate.p), [13 15]), ...
         'global_p of upper pairs');

  invalid = 'corrkit:invalidInput';
  lfp = randn(100, 2);
  refused = {
    @() corrkit_ccg(lfp, 'Bin', 4, 'Window', 6), ...
      'trains must be a cell array of event trains, one vector of time stamps per cell (got a 100x2 double array); sampled channels are for corrkit_classic and corrkit_scaled'
    @() corrkit_ccg(trains, lfp, 'Bin', 4, 'Window', 6), ...
      'argument 2 must be an option name (''Bin'', ''Window'', ''Bins'', ''SelfPairs'', ''Normalize'', ''SamplingRate'', ''Span'', ''Trials'', ''Pairs'', ''EventRate'', ''Threads'', ''KeepTrials'', ''Progress'', ''Surrogate'', ''Surrogates'', ''Jitter'', ''Alpha'' and ''Seed''), got a 100x2 double array'
    @() corrkit_ccg({[1 2.5]}, 'Bin', 4, 'Window', 6), ...
      'trains: cell 1 holds 2.5 at position 2, not a whole number of sampling units'
    @() corrkit_ccg(trains, {[3 1]}, 'Bin', 4, 'Window', 6), ...
      'trainsB: train 1 is not ascending: stamp 1 at position 2 follows 3'
    @() corrkit_ccg(), ...
      'expected C = corrkit_ccg(trains, ''Bin'', B, ''Window'', K, Name, Value, ...); got 0 arguments (see help corrkit_ccg)'
    @() corrkit_ccg(trains, 'Window', 6), ...
      'option ''Bin'' is missing: corrkit_ccg needs ''Bin'' (the bin width in sampling units) and ''Window'' (the bins on each side of lag 0)'
    @() corrkit_ccg(trains, 'Bin', 4), ...
      'option ''Window'' is missing: corrkit_ccg needs ''Bin'' (the bin width in sampling units) and ''Window'' (the bins on each side of lag 0)'
    @() corrkit_ccg(trains, 'Bin', 0, 'Window', 6), ...
      'option ''Bin'': the bin width B must be at least 1 unit, got 0'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 0), ...
      'option ''Window'': K must be at least 1 bin, got 0'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 1.5), ...
      'option ''Window'' must be a whole number of bins, got 1.5'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Bins', 'round'), ...
      'option ''Bins'' must be ''centered'' or ''floor'', got ''round'''
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Normalize', 1), ...
      'option ''Normalize'' must be ''count'', ''per_reference'', ''rate'' or ''expected'', got a 1x1 double array'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Normalize', 'hz'), ...
      'option ''Normalize'' must be ''count'', ''per_reference'', ''rate'' or ''expected'', got ''hz'''
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Normalize', 'rate'), ...
      'option ''Normalize'': ''rate'' gives Hz and needs the sampling rate (option ''SamplingRate'')'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'SamplingRate', -3), ...
      'option ''SamplingRate'' must be a positive rate in Hz, got -3'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'EventRate', 20), ...
      'option ''EventRate'' needs option ''SamplingRate'', the rate of the sampling units the stamps are converted to'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'SelfPairs', 2), ...
      'option ''SelfPairs'' must be true or false, got 2'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Span', [0 1 2]), ...
      'option ''Span'' must be [start stop], whole numbers of sampling units (got a 1x3 double array)'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Span', [0 10.5]), ...
      'option ''Span'' must be [start stop], whole numbers of sampling units, got 10.5'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Span', [-5 10]), ...
      'option ''Span'': [-5, 10) begins before 0'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Span', [10 10]), ...
      'option ''Span'': [10, 10) must end after it begins'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Span', [0 10], 'Trials', 500), ...
      'option ''Span'' is the whole recording''s range and cannot be given with option ''Trials'''
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Trials', [0 100; 50 20]), ...
      'option ''Trials'': range 2 ends (20) before it begins (50)'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Trials', {1}), ...
      'option ''Trials'' must be a scalar trial length T or a K x 2 matrix of [onset offset) rows (got a 1x1 cell array)'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Pairs', 'lower'), ...
      'option ''Pairs'' must be ''upper'' or a P x 2 matrix of 1-based indices, got ''lower'''
    @() corrkit_ccg(trains(1:2), trains, 'Bin', 4, 'Window', 6, 'Pairs', 'upper'), ...
      'option ''Pairs'': the upper pairs (i <= j) are pairs within one set; omit trainsB'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Pairs', [1 6]), ...
      'option ''Pairs'': pair 1 (1, 6) is out of range: A holds 5, B holds 5'
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Fisher', true), ...
      'unknown option ''Fisher''; the options are ''Bin'', ''Window'', ''Bins'', ''SelfPairs'', ''Normalize'', ''SamplingRate'', ''Span'', ''Trials'', ''Pairs'', ''EventRate'', ''Threads'', ''KeepTrials'', ''Progress'', ''Surrogate'', ''Surrogates'', ''Jitter'', ''Alpha'' and ''Seed'''
    @() corrkit_ccg(trains, 'Bin', 4, 'Window', 6, 'Surrogate', 'jitter'), ...
      'option ''Jitter'': the jitter surrogates need the window J, at least 1 sampling unit; got 0'
  };
  for c = 1:size(refused, 1)
    expect_error(refused{c, 1}, invalid, ['corrkit_ccg: ' refused{c, 2}]);
  end
end

% The [onset offset) rows a trial argument stands for; [] is the whole
% recording, from the earliest stamp to one past the latest.
function ranges = trial_ranges(trials, trains)
  stamps = [trains{:}];
  if isempty(trials)
    ranges = [min(stamps), max(stamps) + 1];
  elseif isscalar(trials)
    onsets = (0:floor(max(stamps) / trials))' * trials;
    ranges = [onsets, onsets + trials];
  else
    ranges = trials;
  end
end

% The bin of each integer lag d.
function k = bin_of(d, B, bins)
  if strcmp(bins, 'centered')
    k = sign(d) .* floor((2 * abs(d) + B) / (2 * B));  % d / B, halves away from zero
  else
    k = (d - mod(d, B)) / B;                           % floor(d / B)
  end
end

% The bins' indices, their lag counts, their half-open edges and centres,
% by listing every lag near the window.
function [ks, lag_counts, edges, centres] = binning(B, K, bins)
  if strcmp(bins, 'centered')
    ks = -K:K;
    centres = ks * B;
  else
    ks = -K:K - 1;
    centres = (ks + 1 / 2) * B;
  end
  d = -(K + 2) * B:(K + 2) * B;
  k = bin_of(d, B, bins);
  lag_counts = arrayfun(@(x) sum(k == x), ks);
  edges = [arrayfun(@(x) min(d(k == x)), ks), max(d(k == ks(end))) + 1];
end

% The correlogram of (a, b): every difference t_b - t_a of two stamps in the
% same trial, binned; without the same event twice when `drop_self`.
function r = oracle(a, b, drop_self, ranges, B, K, bins, normalize, fs)
  [ks, lag_counts] = binning(B, K, bins);
  lags = -(K + 2) * B:(K + 2) * B;
  lag_bins = bin_of(lags, B, bins);
  counts = zeros(size(ks));
  expected = zeros(size(ks));
  references = 0;
  for t = 1:size(ranges, 1)
    onset = ranges(t, 1);
    L = ranges(t, 2) - onset;
    x = a(a >= onset & a < ranges(t, 2));
    y = b(b >= onset & b < ranges(t, 2));
    references = references + numel(x);
    d = y(:)' - x(:);  % numel(x) x numel(y)
    keep = true(size(d));
    if drop_self
      keep(logical(eye(numel(x)))) = false;  % a's i-th event with itself
    end
    k = bin_of(d(keep), B, bins);
    counts = counts + arrayfun(@(q) sum(k == q), ks);
    pairs = sum(keep(:));
    for q = 1:numel(ks)
      in_bin = lags(lag_bins == ks(q));
      expected(q) = expected(q) + pairs * sum(max(L - abs(in_bin), 0)) / L^2;
    end
  end
  switch normalize
    case 'count'
      r = counts;
    case 'per_reference'
      r = counts / references;
    case 'rate'
      r = counts ./ (references * lag_counts / fs);
    case 'expected'
      r = counts ./ expected;
      r(expected == 0) = NaN;
  end
end

% Counts to the bit; normalised values within a few roundings, NaN where NaN.
function same_values(actual, expected, normalize, what)
  if strcmp(normalize, 'count')
    assert_bits(actual, expected, what);
    return;
  end
  assert(isequal(isnan(actual), isnan(expected)), '%s: NaN at %s, expected at %s', what, ...
         mat2str(find(isnan(actual))), mat2str(find(isnan(expected))));
  defined = ~isnan(expected);
  error_ = abs(actual(defined) - expected(defined));
  assert(all(error_ <= 1e-12 * abs(expected(defined))), '%s:\nexpected %s\nactual   %s', what, ...
         mat2str(expected, 17), mat2str(actual, 17));
end
