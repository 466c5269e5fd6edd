function [s, n] = peer_accumulate(s, n, r, fisher)
% PEER_ACCUMULATE  Adds the coefficients r to one lag's running sum s and count n:
% the coefficients themselves, or their Fisher z values (scaled by 1.12 so
% that r = +-1 stays finite) when fisher is 1.
  if fisher == 1
    r = atanh(r / 1.12);
  end
  s = s + sum(r);
  n = n + numel(r);
end
