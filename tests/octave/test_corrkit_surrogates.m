function test_corrkit_surrogates()
% Surrogates and the lagged-product algorithm from Octave: the result
% fields and their shapes, the number of shifts, the same bits for a seed
% whatever the threads, and every refused option named.
  rand('seed', 3);
  trains = arrayfun(@(k) sort(floor(rand(1, 300) * 12000)), 1:3, 'UniformOutput', false);
  C = corrkit_classic(trains, [], 10, 400, 'Surrogate', 'jitter', 'Jitter', 12, ...
                      'Surrogates', 100, 'Seed', 7, 'Threads', 1);
  s = C.surrogate;
  assert(strcmp(s.method, 'jitter') && s.n == 100 && s.seed == 7 && s.alpha == 0.05);
  fields = {'mean', 'lower', 'upper', 'global_lower', 'global_upper', 'p'};
  for f = 1:numel(fields)
    assert(isequal(size(s.(fields{f})), [21 3 3]), fields{f});
  end
  assert(isequal(C.corrected, C.r - s.mean));
  again = corrkit_classic(trains, [], 10, 400, 'Surrogate', 'jitter', 'Jitter', 12, ...
                          'Surrogates', 100, 'Seed', 7, 'Threads', 5);
  assert(isequaln(again.surrogate, s));
  shifts = corrkit_classic(trains, [], 10, 400, 'Surrogate', 'shift');
  assert(shifts.surrogate.n == 29);  % 30 trials
  lfp = randn(4000, 2);
  P = corrkit_scaled(lfp, [], 20, 5, 400, 'Pairs', [1 2; 2 1], 'Surrogate', 'shuffle', ...
                     'Surrogates', 30, 'Alpha', 0.1);
  assert(isequal(size(P.surrogate.global_upper), [11 2]) && P.surrogate.alpha == 0.1);
  F = corrkit_classic(lfp, [], 50, 4000, 'Method', 'direct');
  assert(isequal(size(F.r), [101 2 2]));

  invalid = 'corrkit:invalidInput';
  refused = {
    @() corrkit_classic(trains, [], 10, 400, 'Surrogate', 'boot'), ...
        'option ''Surrogate'' must be ''shift'', ''shuffle'' or ''jitter'', got ''boot'''
    @() corrkit_classic(trains, [], 10, 400, 'Surrogate', 'jitter'), ...
        'option ''Jitter'': the jitter surrogates need the window J, at least 1 sampling unit; got 0'
    @() corrkit_classic(trains, [], 10, 400, 'Surrogates', 10), ...
        'option ''Surrogates'': needs option ''Surrogate'' (''shift'', ''shuffle'' or ''jitter'')'
    @() corrkit_classic(trains, [], 10, 400, 'Jitter', 3), ...
        'option ''Jitter'': needs option ''Surrogate'' ''jitter'''
    @() corrkit_classic(trains, [], 10, 400, 'Surrogate', 'shift', 'Jitter', 3), ...
        'option ''Jitter'': is only for option ''Surrogate'' ''jitter'''
    @() corrkit_classic(trains, [], 10, 400, 'Surrogate', 'shuffle', 'Alpha', 2), ...
        'option ''Alpha'': must lie between 0 and 1, got 2'
    @() corrkit_classic(trains, [], 10, 400, 'Surrogate', 'shuffle', 'Seed', -1), ...
        'option ''Seed'' must be a whole number from 0 to 2^53, got -1'
    @() corrkit_classic(trains, [], 10, 400, 'Surrogate', 'shift', 'Surrogates', 40), ...
        'option ''Surrogates'': 40 shifts asked, but the trials allow 29'
    @() corrkit_scaled(lfp, [], 20, 5, 400, 'Surrogate', 'jitter', 'Jitter', 5), ...
        'option ''Surrogate'': jitter moves events and needs event trains in A'
    @() corrkit_classic(lfp, [], 50, 4000, 'Method', 'fast'), ...
        'option ''Method'' must be ''direct'' or ''fft'', got ''fast'''
  };
  for c = 1:size(refused, 1)
    name = func2str(refused{c, 1});
    if ~isempty(strfind(name, 'corrkit_scaled')); fn = 'corrkit_scaled'; else; fn = 'corrkit_classic'; end
    expect_error(refused{c, 1}, invalid, [fn ': ' refused{c, 2}]);
  end
end
