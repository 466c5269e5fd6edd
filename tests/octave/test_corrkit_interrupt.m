function test_corrkit_interrupt()
% TEST_CORRKIT_INTERRUPT  Ctrl-C (SIGINT to this Octave) during a long
% corrkit_scaled call stops it with corrkit:interrupted, long before the
% call would have ended, and leaves Octave able to compute again.
  lfp = corrkit_recording(32, 200000, 0, 0, 19).lfp;
  % All 1024 pairs on one thread: many seconds of work.
  call = @() corrkit_scaled(lfp, [], 25, 100, 2000, 'Threads', 1);
  % The signal comes from a shell in the background one second from now.
  system(sprintf('(sleep 1; kill -INT %d) >/dev/null 2>&1 &', getpid()));
  started = tic();
  interrupted = false;
  try
    call();
  catch err
    interrupted = true;
    assert(strcmp(err.identifier, 'corrkit:interrupted'), 'unexpected error %s: %s', err.identifier, err.message);
    assert(strcmp(err.message, 'corrkit_scaled: interrupted by the user (Ctrl-C)'), err.message);
  end
  elapsed = toc(started);
  assert(interrupted, 'the call was not interrupted (it took %.1f s)', elapsed);
  printf('interrupted after %.2f s (signal at 1 s)\n', elapsed);

  % Nothing of the call is left in the way: the next one completes.
  small = corrkit_scaled(lfp(1:20000, 1:2), [], 25, 100, 2000);
  assert(isequal(size(small.r), [201 2 2]) && all(isfinite(small.r(:))), 'the call after the interrupt');
end
