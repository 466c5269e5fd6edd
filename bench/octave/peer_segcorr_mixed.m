function R = peer_segcorr_mixed(S, W, T, te, x, fisher)
% PEER_SEGCORR_MIXED  Scaled correlogram of an event train against a sampled
% signal in plain Octave, the quantity SegcorrMixed returns: per lag d, the
% point-biserial coefficient of the train (1 at its events) against the
% signal moved by d, in every segment led by an event, averaged over
% segments and trials.
%
% Written the way a capable user would: one pass per lag over the events of
% all trials at once (segment groups by keys and run lengths), the segment
% sums of the signal from cumulative sums. Double precision. The train must
% be ascending.
%
% Segment rules: trial c = fix(t / T) covers samples c*T ... min(c*T + T, N)
% - 1 and counts when that holds at least two samples. At lag d the overlap
% window is [start + max(d, 0), end + min(d, 0)]; segment m covers the event
% times start + m*S + (0:S-1) and is paired with the samples from
% start + m*S + d on, which must lie in the window. Its events are those at
% or after the window's start, and one of them must lie at least S units
% before the window's end. No coefficient for a segment whose samples are
% constant or not all finite, or with more events than samples.
  te = fix(double(te(:)));
  x = double(x(:));
  N = numel(x);
  bins = 2 * W + 1;
  sums = zeros(1, bins);
  counts = zeros(1, bins);
  if ~isempty(te) && N > 0
    c = fix(te / T);
    start = c * T;
    len = min(start + T, N) - start;        % samples of the clipped trial
    keep = start >= 0 & len >= 2;
    te = te(keep);
    start = start(keep);
    len = len(keep);
    rel = te - start;
    m = fix(rel / S);
    key = c(keep) * (ceil(T / S) + 1) + m;
    % Segment statistics from cumulative sums over the whole signal, around
    % its mean (which changes no coefficient and keeps the sums small).
    bad = ~isfinite(x);
    y = x;
    y(bad) = 0;
    y(~bad) = y(~bad) - mean(y(~bad));
    C = [0; cumsum(y)];
    Q = [0; cumsum(y .^ 2)];
    F = [0; cumsum(bad)];
    K = cumsum([0; diff(y) ~= 0]);
    for k = 0:2 * W
      d = k - W;
      use = rel >= max(d, 0) & m * S >= -d & (m + 1) * S + max(d, 0) <= len;
      if ~any(use)
        continue;
      end
      group = key(use);
      leads = rel(use) <= len(use) - 1 + min(d, 0) - S;
      [~, h] = peer_runs(group, ones(numel(group), 1));
      [~, s1] = peer_runs(group, y(te(use) + d + 1));
      [~, leaders] = peer_runs(group, leads);
      % The 0-based first sample of each group's shifted segment.
      first = find(use);
      first = first([true; diff(group) ~= 0]);
      s0 = start(first) + m(first) * S + d;
      ok = leaders > 0 & h <= S & F(s0 + S + 1) - F(s0 + 1) == 0 & ...
           K(s0 + S) - K(s0 + 1) > 0;
      h = h(ok);
      s1 = s1(ok);
      s0 = s0(ok);
      tot = C(s0 + S + 1) - C(s0 + 1);
      ss = Q(s0 + S + 1) - Q(s0 + 1) - tot .^ 2 / S;
      if S > 1
        ss = ss / (S - 1);
      end
      mean0 = (tot - s1) ./ (S - h);
      mean0(h == S) = 0;                     % every position holds an event
      p = h / S;
      r = sqrt(p .* (1 - p)) .* (s1 ./ h - mean0) ./ sqrt(max(ss, 0));
      r = r(abs(single(r)) <= 1);
      [sums(k + 1), counts(k + 1)] = peer_accumulate(sums(k + 1), counts(k + 1), r, fisher);
    end
  end
  R = peer_scaled_rows(sums, counts, fisher);
end
