function assert_no_result(call)
% ASSERT_NO_RESULT  Asserts that call() returns normally but assigns no result:
% asking for its output then fails with Octave's undefined-value error.
  assigned = true;
  try
    evalc('r = call();');
  catch err
    assigned = false;
    assert(~isempty(strfind(err.message, 'undefined')), 'unexpected error: %s', err.message);
  end
  assert(~assigned, 'a result was assigned');
  evalc('call();');  % and without asking for a result the call succeeds
end
