function R = peer_scaled_rows(sums, counts, fisher)
% PEER_SCALED_ROWS  The three rows of a scaled correlogram from the per-lag sums of
% coefficients (or of Fisher z values) and their counts: the mean, the sum
% (1.12 tanh of the summed z under Fisher) and the count; NaN, NaN, 0 where a
% lag has no coefficient.
  if fisher == 1
    R = [1.12 * tanh(sums ./ counts); 1.12 * tanh(sums); counts];
  else
    R = [sums ./ counts; sums; counts];
  end
  R(1:2, counts == 0) = NaN;
end
