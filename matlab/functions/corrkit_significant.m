function S = corrkit_significant(C, varargin)
% CORRKIT_SIGNIFICANT  The pairs whose whole correlogram leaves its
% surrogates' global band, with a correction for testing many pairs.
%
%   S = corrkit_significant(C)
%   S = corrkit_significant(C, 'Alpha', alpha, 'Correction', correction)
%
% C is a result of corrkit_ccg, corrkit_classic or corrkit_scaled computed
% with 'Surrogate'. Each pair's test is the max-statistic over its lags,
% C.surrogate.global_p: (1 + surrogates whose largest |x - m| / s over the
% lags is at least the observed one's) / (1 + n). Across the pairs with a
% p-value (NaN where no lag has a spread), the p-values are adjusted and a
% pair is significant when its adjusted p is at most alpha. A train's
% correlogram with itself (the pairs (i, i) of a call with one set) is left
% out unless asked for: its central peak and refractory troughs are not
% interactions.
%
% Options
%   'Alpha'       the level, between 0 and 1 (default 0.05)
%   'Correction'  'holm' (default): Holm's step-down adjustment, which
%                 holds the chance of any false pair at alpha;
%                 'fdr': Benjamini and Hochberg's, which holds the expected
%                 share of false pairs among those reported at alpha;
%                 'none': each pair at alpha on its own
%   'Autocorrelograms'  false (default); true tests the pairs (i, i) too
%
% A level the surrogates cannot reach is refused, with the number of
% surrogates it needs: with n surrogates no p-value is below 1 / (n + 1),
% and Holm's adjustment multiplies the smallest by the number of pairs m,
% so alpha needs n + 1 >= m / alpha (Holm) or n + 1 >= 1 / alpha.
%
% Result: a struct array S, one element per significant pair in the order
% of the result's pairs (0 x 1 when none is), with
%   pair        [i j], 1-based: the pair of C.r(:, i, j), or C.r(:, p) for
%               listed pairs (then [i j] is row p of the pairs)
%   index       the pair's column: p for listed pairs, [] for all pairs
%   first_lag, last_lag   the first and last lags (in C.lags) where the
%               correlogram lies outside the global band
%               (C.surrogate.global_lower .. global_upper); the peak's lag
%               when none does at the band's level C.surrogate.alpha
%   peak_lag, peak_value  the lag farthest from the surrogate mean in units
%               of the band's half-width (|r - mean| / (global_upper -
%               mean); the first of equals) and the correlogram there
%   p, p_adjusted         the global p-value and its adjusted value
%
% Errors: corrkit:invalidInput for a result without surrogates, an unknown
% option or value, or a level the surrogates cannot resolve.
%
% Example: the pairs of 12 units whose correlograms leave the band of 999
% jittered surrogates
%   C = corrkit_ccg(trains, 'Bin', 30, 'Window', 50, 'SamplingRate', 30000, ...
%                   'Surrogate', 'jitter', 'Jitter', 300, 'Surrogates', 999);
%   S = corrkit_significant(C, 'Alpha', 0.01);
%   for s = S'
%     fprintf('%d -> %d: peak at %g ms\n', s.pair, 1000 * C.lag_times(C.lags == s.peak_lag));
%   end
%
% See also corrkit_ccg, corrkit_classic, corrkit_scaled.

  alpha = 0.05;
  correction = 'holm';
  autocorrelograms = false;
  if mod(numel(varargin), 2) ~= 0
    refuse('options come in Name, Value pairs');
  end
  for k = 1:2:numel(varargin)
    name = varargin{k};
    value = varargin{k + 1};
    if ~ischar(name) || ~isrow(name)
      refuse(['argument %d must be an option name (''Alpha'', ''Correction'' or ' ...
              '''Autocorrelograms'')'], k + 1);
    end
    switch lower(name)
      case 'alpha'
        if ~isnumeric(value) || ~isreal(value) || ~isscalar(value) || ~(value > 0 && value < 1)
          refuse('option ''%s'' must be a level between 0 and 1', name);
        end
        alpha = double(value);
      case 'correction'
        choices = {'holm', 'fdr', 'none'};
        if ~ischar(value) || ~any(strcmpi(value, choices))
          refuse('option ''%s'' must be ''holm'', ''fdr'' or ''none''', name);
        end
        correction = lower(value);
      case 'autocorrelograms'
        if ~isscalar(value) || ~(islogical(value) || isnumeric(value)) || ~any(value == [0 1])
          refuse('option ''%s'' must be true or false', name);
        end
        autocorrelograms = logical(value);
      otherwise
        refuse(['unknown option ''%s''; the options are ''Alpha'', ''Correction'' and ' ...
                '''Autocorrelograms'''], name);
    end
  end
  if ~isstruct(C) || ~isscalar(C) || ~isfield(C, 'surrogate') || ~isfield(C.surrogate, 'global_p')
    refuse(['C must be a result computed with surrogates (option ''Surrogate''), ' ...
            'with their per-pair global p-values']);
  end

  s = C.surrogate;
  pairs = listed_pairs(C);
  listed = ~isempty(pairs);
  p = s.global_p(:);
  if listed
    all_pairs = pairs;
  else
    [i, j] = ind2sub(size(s.global_p), (1:numel(p))');
    all_pairs = [i, j];
  end
  in_family = ~isnan(p);
  if ~autocorrelograms && isfield(C, 'one_set') && C.one_set
    in_family = in_family & all_pairs(:, 1) ~= all_pairs(:, 2);
  end
  tested = find(in_family);
  m = numel(tested);
  % No p-value is below 1 / (n + 1); a level the correction cannot reach
  % with these surrogates is refused rather than answered with no pairs.
  floor_p = 1 / (s.n + 1);
  if strcmp(correction, 'holm')
    factor = m;
  else
    factor = 1;
  end
  if m > 0 && factor * floor_p > alpha * (1 + 1e-12)
    needed = ceil(factor / alpha - 1 - 1e-9);
    what = struct('holm', sprintf('Holm''s correction over %d pairs', m), ...
                  'fdr', 'Benjamini-Hochberg', 'none', 'an uncorrected test');
    refuse(['with %d surrogates no p-value is below 1/%d, so %s cannot reach Alpha = %g ' ...
            '(its smallest adjusted p is %.3g); at least %d surrogates are needed'], ...
           s.n, s.n + 1, what.(correction), alpha, factor * floor_p, needed);
  end

  adjusted = NaN(size(p));
  adjusted(tested) = adjust(p(tested), correction);
  hits = tested(adjusted(tested) <= alpha);
  S = repmat(struct('pair', [], 'index', [], 'first_lag', [], 'last_lag', [], 'peak_lag', [], ...
                    'peak_value', [], 'p', [], 'p_adjusted', []), 0, 1);
  if listed
    order = hits;
  else
    [i, j] = ind2sub(size(s.global_p), hits);
    [~, a_major] = sortrows([i(:), j(:)]);
    order = hits(a_major);
  end
  lags = C.lags(:);
  for h = 1:numel(order)
    q = order(h);
    if listed
      pair = pairs(q, :);
      index = q;
    else
      [i, j] = ind2sub(size(s.global_p), q);
      pair = [i j];
      index = [];
    end
    r = C.r(:, q);
    mu = s.mean(:, q);
    outside = find(r > s.global_upper(:, q) | r < s.global_lower(:, q));
    half = s.global_upper(:, q) - mu;
    distance = abs(r - mu) ./ half;
    distance(~(half > 0) | isnan(distance)) = -Inf;
    [~, peak] = max(distance);
    first = lags(peak);
    last = first;
    if ~isempty(outside)
      first = lags(outside(1));
      last = lags(outside(end));
    end
    S(end + 1, 1) = struct('pair', pair, 'index', index, 'first_lag', first, 'last_lag', last, ...
                           'peak_lag', lags(peak), 'peak_value', r(peak), 'p', p(q), ...
                           'p_adjusted', adjusted(q)); %#ok<AGROW>
  end
end

% The 1-based pairs of a result's columns: C.pairs of corrkit_ccg, or the
% listed 'Pairs' of corrkit_classic and corrkit_scaled.
function pairs = listed_pairs(C)
  pairs = [];
  if isfield(C, 'pairs') && ~isempty(C.pairs)
    pairs = C.pairs;
  elseif isfield(C, 'params') && isfield(C.params, 'Pairs') && isnumeric(C.params.Pairs)
    pairs = C.params.Pairs;
  end
end

% Adjusted p-values of one family of tests.
function adjusted = adjust(p, correction)
  m = numel(p);
  [sorted, order] = sort(p);
  switch correction
    case 'none'
      adjusted = p;
      return;
    case 'holm'
      % p_(k) (m - k + 1), made non-decreasing from the smallest up.
      step = cummax(min(1, sorted .* (m - (1:m)' + 1)));
    case 'fdr'
      % p_(k) m / k, made non-increasing from the largest down.
      step = min(1, flipud(cummin(flipud(sorted * m ./ (1:m)'))));
  end
  adjusted = zeros(m, 1);
  adjusted(order) = step;
end

function refuse(format, varargin)
  error('corrkit:invalidInput', ['corrkit_significant: ' format], varargin{:});
end
