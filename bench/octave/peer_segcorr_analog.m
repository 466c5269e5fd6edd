function R = peer_segcorr_analog(S, W, T, a, b, fisher)
% PEER_SEGCORR_ANALOG  Scaled correlogram of two sampled signals in plain
% Octave, the quantity SegcorrAnalog returns (3 x (2W+1): mean coefficient,
% sum, count per lag; lag d pairs a(t) with b(t + d)).
%
% Written the way a capable user would: one pass per lag, every segment of
% every trial at once. The per-signal sums of each segment come from
% cumulative sums along the trials, so a lag costs only the gathered cross
% products; the arithmetic is double precision.
%
% Trials: T samples each, as many as the shorter signal reaches; within a
% trial and lag the windows that overlap at that lag are cut into segments of
% S samples from their start. A segment with a constant, NaN or infinite
% stretch in either signal gives no coefficient.
  a = double(a(:));
  b = double(b(:));
  nA = numel(a);
  nB = numel(b);
  bins = 2 * W + 1;
  sums = zeros(1, bins);
  counts = zeros(1, bins);
  trials = min(ceil(nA / T), ceil(nB / T));
  if nA > 0 && nB > 0
    % The trials before the last are complete in both signals; the last one
    % may be cut short by either.
    lastA = nA - (trials - 1) * T;
    lastB = nB - (trials - 1) * T;
    complete = trials - 1;
    if min(lastA, T) == T && min(lastB, T) == T
      complete = trials;
    end
    if complete > 0
      A = reshape(a(1:complete * T), T, complete);
      B = reshape(b(1:complete * T), T, complete);
      [sums, counts] = add_block(A, B, S, W, fisher, sums, counts);
    end
    if complete < trials
      first = (trials - 1) * T;
      A = a(first + 1:first + min(lastA, T));
      B = b(first + 1:first + min(lastB, T));
      [sums, counts] = add_block(A, B, S, W, fisher, sums, counts);
    end
  end
  R = peer_scaled_rows(sums, counts, fisher);
end

function [sums, counts] = add_block(A, B, S, W, fisher, sums, counts)
% Adds the coefficients of a block of trials whose ranges have the same
% lengths (the columns of A and B).
  LA = size(A, 1);
  LB = size(B, 1);
  [CA, QA, KA, FA] = segment_tables(A);
  [CB, QB, KB, FB] = segment_tables(B);
  for k = 0:2 * W
    d = k - W;
    % The lag windows, clamped to the ranges as the trial ranges dictate.
    fs = min(max(0, -d), LA - 1);
    fe = max(min(LA - 1, LB - 1 - d), 0);
    ss = min(max(0, d), LB - 1);
    se = max(min(LB - 1, LB - 1 + d), 0);
    if fs > fe || ss > se
      continue;
    end
    nseg = min(floor((fe - fs + 1) / S), floor((se - ss + 1) / S));
    if nseg < 1
      continue;
    end
    x = fs + (0:nseg - 1)' * S;          % 0-based segment starts
    y = ss + (0:nseg - 1)' * S;
    Sx = CA(x + S + 1, :) - CA(x + 1, :);
    Sxx = QA(x + S + 1, :) - QA(x + 1, :);
    Sy = CB(y + S + 1, :) - CB(y + 1, :);
    Syy = QB(y + S + 1, :) - QB(y + 1, :);
    P = A(fs + 1:fs + nseg * S, :) .* B(ss + 1:ss + nseg * S, :);
    Sxy = reshape(sum(reshape(P, S, []), 1), nseg, []);
    r = (S * Sxy - Sx .* Sy) ./ sqrt((S * Sxx - Sx .^ 2) .* (S * Syy - Sy .^ 2));
    % Changes strictly inside the segment: none means a constant segment.
    flat = KA(x + S, :) - KA(x + 1, :) == 0 | KB(y + S, :) - KB(y + 1, :) == 0;
    bad = FA(x + S + 1, :) - FA(x + 1, :) > 0 | FB(y + S + 1, :) - FB(y + 1, :) > 0;
    r = r(~flat & ~bad & ~isnan(r));
    r = min(max(r, -1), 1);                % rounding can step past +-1
    [sums(k + 1), counts(k + 1)] = peer_accumulate(sums(k + 1), counts(k + 1), r, fisher);
  end
end

function [C, Q, K, F] = segment_tables(X)
% Cumulative sums down each trial, with a leading zero row: of the samples
% (C), their squares (Q), the changes from one sample to the next (K, no
% leading row) and the non-finite samples (F, whose values enter C and Q
% as 0 so that they spoil no other segment).
  F = ~isfinite(X);
  X(F) = 0;
  z = zeros(1, size(X, 2));
  C = [z; cumsum(X, 1)];
  Q = [z; cumsum(X .^ 2, 1)];
  K = cumsum([z; diff(X, 1, 1) ~= 0], 1);
  F = [z; cumsum(F, 1)];
end
