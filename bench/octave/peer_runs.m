function [keys, totals] = peer_runs(sorted_keys, weights)
% PEER_RUNS  Run lengths of an ascending key column: each distinct key once,
% with the sum of the weights of its entries.
  if isempty(sorted_keys)
    keys = zeros(0, 1);
    totals = zeros(0, 1);
    return;
  end
  last = [find(diff(sorted_keys) ~= 0); numel(sorted_keys)];
  keys = sorted_keys(last);
  running = cumsum(weights);
  totals = diff([0; running(last)]);
end
