function R = quiet(call)
% QUIET  Runs call() with its printed trace captured and discarded, and
% returns its result.
  R = [];
  evalc('R = call();');
end
