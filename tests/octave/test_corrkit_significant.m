function test_corrkit_significant()
% TEST_CORRKIT_SIGNIFICANT  corrkit_significant on results made by hand
% (Holm, Benjamini-Hochberg and no correction against the procedures as
% they are defined, pair order, lag ranges outside the band, peaks in
% units of the band, untested pairs and autocorrelograms, listed pairs,
% levels the surrogates cannot reach) and on a recording with one planted
% connection.
  % Four pairs of 2 x 2 units over lags -2..2; pair (2, 2) has no spread.
  lags = -2:2;
  p = [0.004 0.012; 0.03 NaN];
  C = hand_made(lags, p, 999);
  C.r(:, 1, 2) = [0 1 9 2 7]';           % above the band at lags 0 and 2
  C.r(:, 2, 1) = [-9 0 0 0 0]';          % below it at lag -2
  C = with_corrected(C);
  cases = {
    % correction, alpha, significant pairs (a-major)
    'holm', 0.05, [1 1; 1 2; 2 1]
    'holm', 0.025, [1 1; 1 2]
    'holm', 0.013, [1 1]
    'holm', 0.011, zeros(0, 2)
    'fdr', 0.03, [1 1; 1 2; 2 1]
    'fdr', 0.02, [1 1; 1 2]
    'fdr', 0.015, [1 1]
    'none', 0.005, [1 1]
    'none', 0.5, [1 1; 1 2; 2 1]
  };
  tested = [0.004; 0.03; 0.012];  % the defined p-values in column order
  for c = 1:size(cases, 1)
    [correction, alpha, expected] = cases{c, :};
    what = sprintf('%s at %g', correction, alpha);
    S = corrkit_significant(C, 'Alpha', alpha, 'Correction', correction);
    assert(isequal(size(S), [size(expected, 1) 1]), '%s: %d pairs', what, numel(S));
    assert(isequal(pairs_of(S), expected), '%s: pairs %s', what, mat2str(pairs_of(S)));
    assert(isequal(reference_rejects(tested, alpha, correction), sort(tested(ismember(tested, [S.p])))), ...
           '%s: against the procedure', what);
    adjusted = reference_adjusted(tested, correction);
    for s = S'
      assert(abs(s.p_adjusted - adjusted(tested == s.p)) <= 1e-15, '%s: adjusted p of %s', what, mat2str(s.pair));
      assert(s.p == p(s.pair(1), s.pair(2)) && isempty(s.index), '%s: p', what);
    end
  end

  % Lag ranges and peaks: the peak is the farthest from the mean in units
  % of the band's half-width, so a narrower band at lag 2 puts it there.
  S = corrkit_significant(C, 'Correction', 'none');
  one = S(2);  % (1, 2)
  assert(one.first_lag == 0 && one.last_lag == 2 && one.peak_lag == 0 && one.peak_value == 9, ...
         'pair (1, 2): %s', disp_struct(one));
  two = S(3);  % (2, 1)
  assert(two.first_lag == -2 && two.last_lag == -2 && two.peak_lag == -2 && two.peak_value == -9, ...
         'pair (2, 1)');
  assert(S(1).first_lag == -2 && S(1).last_lag == -2 && S(1).peak_lag == -2 && S(1).peak_value == 0, ...
         'pair (1, 1): nothing outside the band, the first of equal peaks, its lag as the range');
  N = C;
  N.surrogate.global_upper(5, 1, 2) = 1;  % lag 2: 7 / 1 against 9 / 5 at lag 0
  N.surrogate.global_upper(1, 1, 2) = 0;  % no spread: never the peak
  N.r(1, 1, 2) = 3;
  S = corrkit_significant(N, 'Correction', 'none');
  assert(S(2).peak_lag == 2 && S(2).peak_value == 7 && S(2).first_lag == -2, 'peak in band units');

  % Autocorrelograms of a call with one set leave the family unless asked for.
  O = C;
  O.one_set = true;
  S = corrkit_significant(O, 'Correction', 'none', 'Alpha', 0.5);
  assert(isequal(pairs_of(S), [1 2; 2 1]), 'autocorrelograms left out');
  S = corrkit_significant(O, 'Correction', 'holm', 'Alpha', 0.5, 'Autocorrelograms', true);
  assert(isequal(pairs_of(S), [1 1; 1 2; 2 1]), 'autocorrelograms asked for');
  S = corrkit_significant(O, 'Correction', 'holm', 'Alpha', 0.03);
  assert(isequal(pairs_of(S), [1 2; 2 1]) && abs(S(1).p_adjusted - 0.024) < 1e-15, ...
         'Holm over the two pairs between trains');

  % Listed pairs keep their order and say their column.
  L = C;
  L.r = reshape(C.r, 5, 4);
  L.corrected = reshape(C.corrected, 5, 4);
  for f = {'global_lower', 'global_upper', 'mean'}
    L.surrogate.(f{1}) = reshape(C.surrogate.(f{1}), 5, 4);
  end
  L.surrogate.global_p = p(:);
  L.pairs = [1 1; 2 1; 1 2; 2 2];
  S = corrkit_significant(L, 'Correction', 'none');
  assert(isequal(pairs_of(S), [1 1; 2 1; 1 2]) && isequal([S.index], [1 2 3]), 'listed pairs');

  % Levels out of reach, with the surrogates they need.
  few = hand_made(lags, p, 99);
  invalid = 'corrkit:invalidInput';
  expect_error(@() corrkit_significant(few, 'Alpha', 0.01), invalid, ...
    'corrkit_significant: with 99 surrogates no p-value is below 1/100, so Holm''s correction over 3 pairs cannot reach Alpha = 0.01 (its smallest adjusted p is 0.03); at least 299 surrogates are needed');
  expect_error(@() corrkit_significant(few, 'Alpha', 0.005, 'Correction', 'fdr'), invalid, ...
    'corrkit_significant: with 99 surrogates no p-value is below 1/100, so Benjamini-Hochberg cannot reach Alpha = 0.005 (its smallest adjusted p is 0.01); at least 199 surrogates are needed');
  assert(numel(corrkit_significant(few, 'Alpha', 0.01, 'Correction', 'none')) == 1, 'exactly resolved');
  refused = {
    @() corrkit_significant(struct('r', 1)), ...
      'C must be a result computed with surrogates (option ''Surrogate''), with their per-pair global p-values'
    @() corrkit_significant(C, 'Alpha', 1), 'option ''Alpha'' must be a level between 0 and 1'
    @() corrkit_significant(C, 'Correction', 'bonferroni'), 'option ''Correction'' must be ''holm'', ''fdr'' or ''none'''
    @() corrkit_significant(C, 'Level', 0.1), 'unknown option ''Level''; the options are ''Alpha'', ''Correction'' and ''Autocorrelograms'''
    @() corrkit_significant(C, 'Autocorrelograms', 2), 'option ''Autocorrelograms'' must be true or false'
    @() corrkit_significant(C, 'Alpha'), 'options come in Name, Value pairs'
  };
  for c = 1:size(refused, 1)
    expect_error(refused{c, 1}, invalid, ['corrkit_significant: ' refused{c, 2}]);
  end

  % A recording: unit 2 fires 3 to 5 samples after a third of unit 1's
  % spikes; units 3 and 4 are independent of everything.
  rand('seed', 21);
  n = 200000;
  trains = arrayfun(@(k) sort(floor(rand(1, 800) * n)), 1:4, 'UniformOutput', false);
  driven = trains{1}(1:3:end) + 3 + floor(rand(1, numel(trains{1}(1:3:end))) * 3);
  trains{2} = sort([trains{2}, driven]);
  C = corrkit_ccg(trains, 'Bin', 4, 'Window', 10, 'Pairs', [1 2; 2 1; 3 4; 1 3; 4 2], ...
                  'Surrogate', 'jitter', 'Jitter', 200, 'Surrogates', 199, 'Seed', 3);
  S = corrkit_significant(C, 'Alpha', 0.05);
  assert(isequal(pairs_of(S), [1 2; 2 1]) && isequal([S.index], [1 2]), 'planted: %s', ...
         mat2str(pairs_of(S)));
  assert(S(1).peak_lag == 1 && S(2).peak_lag == -1 && S(1).first_lag <= 1 && S(1).last_lag >= 1, ...
         'planted lag: %d %d', S(1).peak_lag, S(2).peak_lag);
end

% A result of 2 x 2 pairs with the given global p-values, r at the
% surrogate mean 0 and a band of -+5.
function C = hand_made(lags, p, n)
  C.lags = lags;
  C.r = zeros(numel(lags), 2, 2);
  C.corrected = C.r;
  C.pairs = [];
  C.surrogate = struct('method', 'jitter', 'n', n, 'seed', 0, 'alpha', 0.05, ...
                       'mean', zeros(numel(lags), 2, 2), ...
                       'global_lower', -5 * ones(numel(lags), 2, 2), ...
                       'global_upper', 5 * ones(numel(lags), 2, 2), 'global_p', p);
  C = with_corrected(C);
end

function C = with_corrected(C)
  C.corrected = C.r - C.surrogate.mean;
end

% The p-values the step procedures reject, as they are stated: Holm rejects
% p_(1) .. p_(k-1) for the first k with p_(k) > alpha / (m - k + 1);
% Benjamini-Hochberg rejects p_(1) .. p_(k) for the largest k with p_(k) <=
% k alpha / m.
function rejected = reference_rejects(p, alpha, correction)
  sorted = sort(p);
  m = numel(p);
  switch correction
    case 'none'
      rejected = sorted(sorted <= alpha);
    case 'holm'
      k = 1;
      while k <= m && sorted(k) <= alpha / (m - k + 1)
        k = k + 1;
      end
      rejected = sorted(1:k - 1);
    case 'fdr'
      k = find(sorted <= (1:m)' * alpha / m, 1, 'last');
      rejected = sorted(1:k);
  end
  if isempty(rejected)
    rejected = zeros(0, 1);
  end
end

% Adjusted p-values from their definitions: Holm's max over j <= k of
% (m - j + 1) p_(j); Benjamini-Hochberg's min over j >= k of m p_(j) / j;
% both at most 1. Returned in the order of p.
function adjusted = reference_adjusted(p, correction)
  m = numel(p);
  [sorted, order] = sort(p);
  value = zeros(m, 1);
  for k = 1:m
    switch correction
      case 'none'
        value(k) = sorted(k);
      case 'holm'
        value(k) = min(1, max((m - (1:k)' + 1) .* sorted(1:k)));
      case 'fdr'
        value(k) = min(1, min(m * sorted(k:m) ./ (k:m)'));
    end
  end
  adjusted(order, 1) = value;
end

function pairs = pairs_of(S)
  pairs = reshape(vertcat(S.pair), [], 2);
end

function text = disp_struct(s)
  text = evalc('disp(s)');
end
