function R = peer_rawcorr_mixed(W, T, te, x, normalize)
% PEER_RAWCORR_MIXED  Event-triggered average of a sampled signal, the
% quantity RawcorrMixed returns: per lag d, the mean of the samples x(t + d)
% over the events t whose trial (fix(t / T), samples c*T ... c*T + T - 1,
% clipped to the signal) holds that sample. With a normalize other than 1 the
% mean is scaled by the number of events in trials holding at least two
% samples. NaN at lags that no event reaches.
%
% Written the way a user would: an index matrix t + (-W:W) over the events,
% masked to each event's trial, in blocks of events that keep the matrix to
% a few million entries.
  te = fix(double(te(:)));
  x = double(x(:));
  N = numel(x);
  if isempty(te) || N == 0
    R = nan(1, 2 * W + 1);
    return;
  end
  start = fix(te / T) * T;
  stop = min(start + T, N) - 1;
  keep = start >= 0 & start < stop;
  te = te(keep);
  start = start(keep);
  stop = stop(keep);
  sums = zeros(1, 2 * W + 1);
  counts = zeros(1, 2 * W + 1);
  block = max(1, floor(4e6 / (2 * W + 1)));
  for i = 1:block:numel(te)
    j = i:min(numel(te), i + block - 1);
    index = te(j) + (-W:W);
    inside = index >= start(j) & index <= stop(j);
    values = zeros(size(index));
    values(inside) = x(index(inside) + 1);
    sums = sums + sum(values, 1);
    counts = counts + sum(inside, 1);
  end
  R = sums ./ counts;
  if normalize ~= 1
    R = R * numel(te);
  end
end
