function check_corrkit_functions(folder)
% CHECK_CORRKIT_FUNCTIONS  All ten corrkit MEX functions resolve to MEX
% files in `folder` and work: each batch method gives its plug-in's rows bit
% for bit on a small recording, single-sample bins of corrkit_ccg with
% self-pairs give the coincidence counts, corrkit_connections and
% corrkit_significant (written in M, found on the path) run, and `help`
% shows the batch functions' usage.
  names = {'SegcorrAnalog', 'SegcorrEvents', 'SegcorrMixed', 'RawcorrAnalog', ...
           'RawcorrEvents', 'RawcorrMixed', 'corrkit_scaled', 'corrkit_classic', 'corrkit_ccg', ...
           'corrkit_connections'};
  for i = 1:numel(names)
    file = which(names{i});
    [where, ~, extension] = fileparts(file);
    assert(strcmp(extension, ['.' mexext()]) && strcmp(canonical(where), canonical(folder)), ...
           '%s resolves to %s, not to a MEX file in %s', names{i}, file, folder);
  end

  S = 25; W = 30; T = 200;
  rec = corrkit_recording(2, 1000, 2, 1000, 23);
  for method = corrkit_method_table()
    [A, a_list] = corrkit_data_set(rec, method.a_events);
    [B, b_list] = corrkit_data_set(rec, method.b_events);
    a = a_list{2};
    b = b_list{1};
    flag = method.flags(end);
    C = corrkit_run_method(method, A, B, S, W, T, flag, 'Threads', 2);
    R = corrkit_plugin_rows(method, flag, a, b, S, W, T);
    assert(strcmp(C.method, method.method), C.method);
    assert_bits(C.r(:, 2, 1)', R(1, :), [method.method ' against ' method.plugin]);
    if size(R, 1) == 3
      assert_bits(C.count(:, 2, 1)', R(3, :), [method.method ' counts against ' method.plugin]);
    end
  end

  C = corrkit_ccg(rec.trains, 'Bin', 1, 'Window', W, 'Trials', T, 'SelfPairs', true);
  assert_bits(C.r, corrkit_classic(rec.trains, [], W, T).r, 'corrkit_ccg against coincidences');
  K = corrkit_connections(rec.trains, 'SamplingRate', 1000, 'Bin', 1, 'Window', 20, 'MinSpikes', 0);
  assert(isequal(size(K.counts), [41 2 2]) && isequal(K.testable, ~eye(2)), 'corrkit_connections');
  J = corrkit_ccg(rec.trains, 'Bin', 2, 'Window', 10, 'Surrogate', 'shift', 'Trials', T);
  assert(isstruct(corrkit_significant(J, 'Alpha', 0.5)), 'corrkit_significant');

  for name = {'corrkit_scaled', 'corrkit_classic', 'corrkit_ccg', 'corrkit_connections'}
    text = evalc(['help ' name{1}]);
    usage = struct('corrkit_scaled', 'C = corrkit_scaled(A, B, S, W, trials)', ...
                   'corrkit_classic', 'C = corrkit_classic(A, B, W, trials)', ...
                   'corrkit_ccg', 'C = corrkit_ccg(trains, ''Bin'', B, ''Window'', K)', ...
                   'corrkit_connections', 'C = corrkit_connections(trains, ''SamplingRate'', fs)');
    assert(~isempty(strfind(text, usage.(name{1}))) && ~isempty(strfind(text, 'Example')), ...
           'help %s: %s', name{1}, text);
  end
end

function path = canonical(path)
  path = canonicalize_file_name(path);
end
