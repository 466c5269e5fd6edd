function test_corrkit_methods()
% TEST_CORRKIT_METHODS  corrkit_scaled and corrkit_classic against the six
% plug-ins. With a scalar T, every pair's rows are the plug-in's rows for
% that pair, bit for bit, for every flag and thread count; B = [] is A
% against itself; the result's fields have their documented shapes.
  S = 25; W = 30; T = 200;
  % 4 channels of 1234 samples (a partial last trial with T = 200) and 3
  % trains that run 66 units past the signals' end, into that last trial.
  rec = corrkit_recording(4, 1234, 3, 1300, 5);
  bins = 2 * W + 1;

  for method = corrkit_method_table()
    scaled = strcmp(method.front, 'corrkit_scaled');
    [A, a_list] = corrkit_data_set(rec, method.a_events);
    [B, b_list] = corrkit_data_set(rec, method.b_events);
    for flag = method.flags
      % The plug-in's rows of every pair, then the batch result at several
      % thread counts (0: all cores).
      expected = cell(numel(a_list), numel(b_list));
      for i = 1:numel(a_list)
        for j = 1:numel(b_list)
          expected{i, j} = corrkit_plugin_rows(method, flag, a_list{i}, b_list{j}, S, W, T);
        end
      end
      for threads = [1 3 0]
        context = sprintf('%s, flag %d, threads %d', method.method, flag, threads);
        C = corrkit_run_method(method, A, B, S, W, T, flag, 'Threads', threads);
        assert(strcmp(C.method, method.method), '%s: method %s', context, C.method);
        assert(C.params.Threads == max(threads, (threads == 0) * nproc()), '%s: params.Threads', context);
        assert(isequal(size(C.r), [bins numel(a_list) numel(b_list)]), '%s: size of r', context);
        for i = 1:numel(a_list)
          for j = 1:numel(b_list)
            pair = sprintf('%s, pair (%d, %d)', context, i, j);
            R = expected{i, j};
            assert_bits(C.r(:, i, j)', R(1, :), [pair ': r']);
            if scaled
              assert_bits(C.sum(:, i, j)', R(2, :), [pair ': sum']);
              assert_bits(C.count(:, i, j)', R(3, :), [pair ': count']);
            end
          end
        end
      end
    end

    % B = []: every pair within A, autocorrelograms included.
    if method.a_events == method.b_events
      flag = method.flags(end);
      alone = corrkit_run_method(method, A, [], S, W, T, flag);
      paired = corrkit_run_method(method, A, A, S, W, T, flag);
      assert(isequal(size(alone.r), [bins numel(a_list) numel(a_list)]), '%s: B = [] size', method.method);
      assert_bits(alone.r, paired.r, [method.method ': B = [] against B = A']);
      if scaled
        assert_bits(alone.sum, paired.sum, [method.method ': B = [] sum']);
        assert_bits(alone.count, paired.count, [method.method ': B = [] count']);
      end
    end

    % The result's fields.
    C = corrkit_run_method(method, A, B, S, W, T, method.flags(1));
    fields = {'lags', 'r', 'trials', 'method', 'one_set', 'params'};
    if scaled
      fields = {'lags', 'r', 'sum', 'count', 'trials', 'method', 'one_set', 'params'};
      assert(isequal(size(C.sum), size(C.r)) && isequal(size(C.count), size(C.r)), ...
             '%s: sum and count shapes', method.method);
    end
    assert(isequal(fieldnames(C)', fields), '%s: fields %s', method.method, strjoin(fieldnames(C)', ', '));
    assert(isequal(C.lags, -W:W), '%s: lags', method.method);
    if method.a_events && method.b_events
      % Trains alone: as many trials as the latest event (1299) needs.
      assert(isequal(C.trials, [(0:6)' * T, (1:7)' * T]), '%s: trials', method.method);
    else
      % Against channels: the last trial is clipped to the 1234 samples.
      assert(isequal(C.trials, [(0:6)' * T, [(1:6)' * T; 1234]]), '%s: trials', method.method);
    end
    assert(C.params.W == W && C.params.T == T && C.params.Threads >= 1 && ...
           isempty(C.params.Pairs) && islogical(C.params.KeepTrials) && ~C.params.KeepTrials, ...
           '%s: params', method.method);
    if scaled
      assert(C.params.S == S && islogical(C.params.Fisher), '%s: params', method.method);
    else
      assert(C.params.Normalize == method.flags(1), '%s: params', method.method);
    end
  end
end
