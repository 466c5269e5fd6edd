function R = peer_rawcorr_events(W, T, ta, tb, normalize)
% PEER_RAWCORR_EVENTS  Coincidence cross-correlogram of two event trains,
% the quantity RawcorrEvents returns: for every event of ta (reference) and
% every event of tb d units later in the same trial (trial = fix(t / T)),
% |d| <= W, one count at lag d. With normalize 1, per reference event of the
% trials both trains reach. Trains must be ascending.
%
% Written the way a user would: per trial that both trains reach, the
% histogram of all pairwise differences (accumarray), the reference events
% taken in blocks so that the difference matrix stays small.
  ta = fix(double(ta(:)));
  tb = fix(double(tb(:)));
  bins = 2 * W + 1;
  if isempty(ta) || isempty(tb)
    R = nan(1, bins);
    return;
  end
  counts = zeros(bins, 1);
  ca = fix(ta / T);
  cb = fix(tb / T);
  [trials, firstA] = unique(ca, 'first');
  [~, lastA] = unique(ca, 'last');
  [trialsB, firstB] = unique(cb, 'first');
  [~, lastB] = unique(cb, 'last');
  [paired, where] = ismember(trials, trialsB);
  references = 0;
  block = 2048;
  for i = find(paired)'
    A = ta(firstA(i):lastA(i));
    B = tb(firstB(where(i)):lastB(where(i)));
    references = references + numel(A);
    for j = 1:block:numel(A)
      a = A(j:min(end, j + block - 1));
      b = B(B >= a(1) - W & B <= a(end) + W);
      D = b - a';
      D = D(abs(D) <= W);
      counts = counts + accumarray(D + W + 1, 1, [bins 1]);
    end
  end
  R = counts';
  if normalize == 1 && references > 0
    R = R / references;
  end
end
