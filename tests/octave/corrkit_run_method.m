function C = corrkit_run_method(method, A, B, S, W, trials, flag, varargin)
% CORRKIT_RUN_METHOD  The batch function of `method` on A and B with the
% plug-in flag given as its option ('Fisher' or 'Normalize'); further
% options are passed on. S is ignored by the classic family.
  fn = str2func(method.front);
  if strcmp(method.front, 'corrkit_scaled')
    C = fn(A, B, S, W, trials, 'Fisher', flag == 1, varargin{:});
  else
    C = fn(A, B, W, trials, 'Normalize', flag, varargin{:});
  end
end
