function test_corrkit_build(matlab_folder)
% TEST_CORRKIT_BUILD  corrkit_build.m under Octave's mex: every MEX file
% compiled into a temporary folder, which then serves all ten MEX functions
% and the functions written in M. Runs in an Octave with nothing of the
% build on its path.
  folder = tempname();
  cleanup = onCleanup(@() remove_folder(folder));
  addpath(matlab_folder);
  files = [];
  evalc('files = corrkit_build(folder);');
  rmpath(matlab_folder);
  assert(numel(files) == 10, 'corrkit_build built %d files', numel(files));
  addpath(folder);
  check_corrkit_functions(folder);
  rmpath(folder);
end
