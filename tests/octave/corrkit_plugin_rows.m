function R = corrkit_plugin_rows(method, flag, a, b, S, W, T)
% CORRKIT_PLUGIN_ROWS  The plug-in's result for one pair (its printed trace
% discarded): 3 x (2W+1) for the scaled methods, 1 x (2W+1) for the classic.
  fn = str2func(method.plugin);
  if strcmp(method.front, 'corrkit_scaled')
    R = quiet(@() fn(S, W, T, a, b, flag));
  else
    R = quiet(@() fn(W, T, a, b, flag));
  end
end
