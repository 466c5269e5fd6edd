function R = peer_segcorr_events(S, W, T, ta, tb, fisher)
% PEER_SEGCORR_EVENTS  Scaled correlogram of two event trains in plain
% Octave, the quantity SegcorrEvents returns: per lag d, the phi coefficient
% of the two 0/1 trains (the second moved by -d) in every segment of S units
% where both have events, averaged over segments and trials.
%
% Written the way a capable user would for sparse trains: one pass per lag
% over the events of all trials at once, segments found by keys and run
% lengths rather than by dense 0/1 vectors. Trains must be ascending.
%
% Segment rules: trial = fix(t / T), events of different trials never share
% a segment; at lag d the segments lie on the grid o + m*S of the time axis,
% o = max(0, -d), segment index fix((t - o) / S) (so segment 0 spans 2S - 1
% units around the origin); repeated time stamps are separate events, and an
% event meets at most one partner at the same time.
  ta = fix(double(ta(:)));
  tb = fix(double(tb(:)));
  bins = 2 * W + 1;
  sums = zeros(1, bins);
  counts = zeros(1, bins);
  if ~isempty(ta) && ~isempty(tb)
    % Distinct times with their multiplicities.
    [ua, ~, j] = unique(ta);
    ma = accumarray(j, 1);
    [ub, ~, j] = unique(tb);
    mb = accumarray(j, 1);
    ca = fix(ua / T);
    cb = fix(ub / T);
    % Key of (trial, segment): wide enough that keys ascend with time.
    span = 2 * ceil((max(abs([ua; ub])) + W) / S) + 4;
    for k = 0:2 * W
      d = k - W;
      o = max(0, -d);
      keya = ca * span + fix((ua - o) / S);
      keyb = cb * span + fix((ub - d - o) / S);
      [seg, na] = peer_runs(keya, ma);
      [segb, nb] = peer_runs(keyb, mb);
      [both, where] = ismember(seg, segb);
      seg = seg(both);
      na = na(both);
      nb = nb(where(both));
      if isempty(seg)
        continue;
      end
      % Coincidences: a time of the first train that the second holds d
      % units later in the same trial.
      [hit, where] = ismember(ua + d, ub);
      hit(hit) = cb(where(hit)) == ca(hit);
      [cseg, n11] = peer_runs(keya(hit), min(ma(hit), mb(where(hit))));
      N11 = zeros(size(seg));
      [~, where] = ismember(cseg, seg);
      N11(where) = n11;
      v = (S - nb) .* nb .* (S - na) .* na;
      r = (S * N11 - na .* nb) ./ sqrt(v);
      r = r(v > 0 & abs(single(r)) <= 1);
      [sums(k + 1), counts(k + 1)] = peer_accumulate(sums(k + 1), counts(k + 1), r, fisher);
    end
  end
  R = peer_scaled_rows(sums, counts, fisher);
end
