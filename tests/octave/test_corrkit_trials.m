function test_corrkit_trials()
% TEST_CORRKIT_TRIALS  Trial lists (K x 2 [onset offset) rows), per-trial
% results ('KeepTrials') and listed pairs ('Pairs'), for all six methods.
  S = 25; W = 30;
  methods = corrkit_method_table();

  % A list of the fixed layout's own ranges gives the same bits. (The trains
  % end with the signals here, so that the two layouts hold the same data.)
  rec = corrkit_recording(3, 1234, 3, 1234, 9);
  for method = methods
    A = corrkit_data_set(rec, method.a_events);
    B = corrkit_data_set(rec, method.b_events);
    fixed = corrkit_run_method(method, A, B, S, W, 200, method.flags(end));
    listed = corrkit_run_method(method, A, B, S, W, fixed.trials, method.flags(end));
    assert(isequal(listed.trials, fixed.trials) && isempty(listed.params.T), method.method);
    assert_same_result(listed, fixed, [method.method ': the fixed layout as a list']);
  end

  % Trials that overlap, leave gaps and start anywhere: the same bits as the
  % plug-in on the trials cut out and laid end to end with T = their
  % length. Sample i (MATLAB index i + 1) lies at time i. Two trains share
  % one segment grid from time 0 whose first segment is twice as wide, so
  % for them the onsets are multiples of S and the cut trials start one
  % trial later, away from time 0.
  rec = corrkit_recording(3, 5000, 3, 5000, 11);
  L = 300;
  onsets = [100 700 650 2000 3100 4600];
  ranges = [onsets', onsets' + L];
  cut = cut_trials(rec, onsets, L, 0);
  cut_later = cut_trials(rec, onsets, L, 1);
  for method = methods
    A = corrkit_data_set(rec, method.a_events);
    B = corrkit_data_set(rec, method.b_events);
    phi = method.a_events && method.b_events && strcmp(method.front, 'corrkit_scaled');
    concatenated = cut;
    if phi
      concatenated = cut_later;
    end
    [~, a_list] = corrkit_data_set(concatenated, method.a_events);
    [~, b_list] = corrkit_data_set(concatenated, method.b_events);
    for flag = method.flags
      C = corrkit_run_method(method, A, B, S, W, ranges, flag);
      for i = 1:numel(a_list)
        for j = 1:numel(b_list)
          R = corrkit_plugin_rows(method, flag, a_list{i}, b_list{j}, S, W, L);
          context = sprintf('%s, flag %d, pair (%d, %d), trial list', method.method, flag, i, j);
          assert_bits(C.r(:, i, j)', R(1, :), context);
          if size(R, 1) == 3
            assert_bits(C.sum(:, i, j)', R(2, :), context);
            assert_bits(C.count(:, i, j)', R(3, :), context);
          end
        end
      end
    end
  end

  % 'KeepTrials': every trial's sums and counts, with a trailing trial
  % dimension. A scaled trial's count is its share of the total count; a
  % Pearson trial is SegcorrAnalog on that trial alone; a lagged-product
  % trial holds the raw sums of RawcorrAnalog on it and its pair counts.
  uneven = [0 400; 500 1300; 1250 1500; 2000 3000];
  K = size(uneven, 1);
  bins = 2 * W + 1;
  for method = methods
    [A, a_list] = corrkit_data_set(rec, method.a_events);
    [B, b_list] = corrkit_data_set(rec, method.b_events);
    [nA, nB] = deal(numel(a_list), numel(b_list));
    C = corrkit_run_method(method, A, B, S, W, uneven, method.flags(1), 'KeepTrials', true);
    assert(isequal(size(C.trial_sum), [bins nA nB K]) && isequal(size(C.trial_count), [bins nA nB K]), ...
           '%s: per-trial shapes', method.method);
    assert(C.params.KeepTrials, method.method);
    if strcmp(method.front, 'corrkit_scaled')
      assert(isequal(sum(C.trial_count, 4), C.count), '%s: trial counts add up', method.method);
    end
  end
  pearson = methods(1);
  lagged = methods(4);
  P = corrkit_run_method(pearson, rec.lfp, [], S, W, uneven, 0, 'KeepTrials', true);
  Q = corrkit_run_method(lagged, rec.lfp, [], S, W, uneven, 0, 'KeepTrials', true);
  for k = 1:K
    span = uneven(k, 1) + 1:uneven(k, 2);
    n = numel(span);
    x = rec.lfp(span, 3);
    y = rec.lfp(span, 1);
    R = corrkit_plugin_rows(pearson, 0, x, y, S, W, n);
    assert_bits(P.trial_sum(:, 3, 1, k)', R(2, :), sprintf('pearson trial %d: sum', k));
    assert_bits(P.trial_count(:, 3, 1, k)', R(3, :), sprintf('pearson trial %d: count', k));
    R = corrkit_plugin_rows(lagged, 0, x, y, S, W, n);
    assert_bits(Q.trial_sum(:, 3, 1, k)', R, sprintf('lagged-product trial %d: sum', k));
    assert(isequal(Q.trial_count(:, 3, 1, k)', n - abs(-W:W)), 'lagged-product trial %d: pairs', k);
  end

  % 'Pairs': the listed pairs in their order, repeats included, the same
  % bits as in the all-pairs result; (2W+1) x P, and x K with 'KeepTrials'.
  list = [3 1; 2 2; 3 1; 1 3];
  for method = methods
    A = corrkit_data_set(rec, method.a_events);
    B = corrkit_data_set(rec, method.b_events);
    all_pairs = corrkit_run_method(method, A, B, S, W, uneven, method.flags(1), 'KeepTrials', true);
    listed = corrkit_run_method(method, A, B, S, W, uneven, method.flags(1), 'KeepTrials', true, ...
                                'Pairs', list);
    assert(isequal(size(listed.r), [bins 4]) && isequal(size(listed.trial_sum), [bins 4 K]), ...
           '%s: listed shapes', method.method);
    assert(isequal(listed.params.Pairs, list), '%s: params.Pairs', method.method);
    for p = 1:size(list, 1)
      [i, j] = deal(list(p, 1), list(p, 2));
      context = sprintf('%s: listed pair %d', method.method, p);
      assert_bits(listed.r(:, p), all_pairs.r(:, i, j), context);
      assert_bits(squeeze(listed.trial_sum(:, p, :)), squeeze(all_pairs.trial_sum(:, i, j, :)), context);
      assert_bits(squeeze(listed.trial_count(:, p, :)), squeeze(all_pairs.trial_count(:, i, j, :)), context);
      if isfield(listed, 'sum')
        assert_bits(listed.sum(:, p), all_pairs.sum(:, i, j), context);
        assert_bits(listed.count(:, p), all_pairs.count(:, i, j), context);
      end
    end
  end
end

% The trials [onset, onset + L) of every channel and train laid end to end,
% trial k at [(k - 1 + skip) L, (k + skip) L); `skip` empty trials first.
function cut = cut_trials(rec, onsets, L, skip)
  cut.lfp = zeros(0, size(rec.lfp, 2));
  cut.trains = cell(size(rec.trains));
  for k = 1:numel(onsets)
    cut.lfp = [cut.lfp; rec.lfp(onsets(k) + 1:onsets(k) + L, :)];
    for c = 1:numel(rec.trains)
      t = rec.trains{c};
      inside = t(t >= onsets(k) & t < onsets(k) + L);
      cut.trains{c} = [cut.trains{c}, (k - 1 + skip) * L + inside - onsets(k)];
    end
  end
end
