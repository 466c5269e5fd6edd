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
% pair is significant when its adjusted p is at most alpha.
%
% Options
%   'Alpha'       the level, between 0 and 1 (default 0.05)
%   'Correction'  'holm' (default): Holm's step-down adjustment, which
%                 holds the chance of any false pair at alpha;
%                 'fdr': Benjamini and Hochberg's, which holds the expected
%                 share of false pairs among those reported at alpha;
%                 'none': each pair at alpha on its own
%
% A level the surrogates cannot resolve is refused, with the number of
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
%               (C.surrogate.global_lower .. global_upper); NaN when none
%               does at the band's level C.surrogate.alpha
%   peak_lag, peak_value  the lag farthest from the surrogate mean (the
%               largest |C.corrected|; the first of equals) and the
%               correlogram's value there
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
  if mod(numel(varargin), 2) ~= 0
    refuse('options come in Name, Value pairs');
  end
  for k = 1:2:numel(varargin)
    name = varargin{k};
    value = varargin{k + 1};
    if ~ischar(name) || ~isrow(name)
      refuse('argument %d must be an option name (''Alpha'' or ''Correction'')', k + 1);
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
      otherwise
        refuse('unknown option ''%s''; the options are ''Alpha'' and ''Correction''', name);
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
  tested = find(~isnan(p));
  m = numel(tested);
  if strcmp(correction, 'holm')
    factor = m;
  else
    factor = 1;
  end
  if m > 0 && factor / (s.n + 1) > alpha
    needed = ceil(factor / alpha) - 1;
    while factor / needed <= alpha  % n - 1 already resolves it
      needed = needed - 1;
    end
    while factor / (needed + 1) > alpha
      needed = needed + 1;
    end
    how = struct('holm', sprintf(' over %d pairs (Holm)', m), 'fdr', '', 'none', '');
    refuse(['Alpha = %g cannot be reached with %d surrogates%s: the smallest adjusted p is ' ...
            '%g; it needs at least %d surrogates'], alpha, s.n, how.(correction), ...
           factor / (s.n + 1), needed);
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
    outside = find(r > s.global_upper(:, q) | r < s.global_lower(:, q));
    [~, peak] = max(abs(C.corrected(:, q)));
    first = NaN;
    last = NaN;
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
      % (m - k + 1) p_(k), made non-decreasing from the smallest up.
      step = cummax(min(1, (m - (1:m)' + 1) .* sorted));
    case 'fdr'
      % m / k p_(k), made non-increasing from the largest down.
      step = flipud(cummin(flipud(min(1, m ./ (1:m)' .* sorted))));
  end
  adjusted = zeros(m, 1);
  adjusted(order) = step;
end

function refuse(format, varargin)
  error('corrkit:invalidInput', ['corrkit_significant: ' format], varargin{:});
end
