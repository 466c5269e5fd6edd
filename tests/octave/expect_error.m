function expect_error(call, identifier, message)
% EXPECT_ERROR  Asserts that call() raises an error with the given identifier
% (and, when given, message), and that it assigns no result.
  raised = false;
  try
    result = call(); %#ok<NASGU>
  catch err
    raised = true;
    assert(strcmp(err.identifier, identifier), ...
           'expected error %s, got %s (%s)', identifier, err.identifier, err.message);
    if nargin > 2
      assert(strcmp(err.message, message), 'expected message "%s", got "%s"', message, err.message);
    end
  end
  assert(raised, 'expected error %s, none raised', identifier);
end
