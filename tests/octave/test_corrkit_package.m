function test_corrkit_package(tarball)
% TEST_CORRKIT_PACKAGE  The Octave package, as a user installs it: `pkg
% install` of the tarball into a temporary prefix (local, with its own
% package list, so that nothing outside the prefix changes), `pkg load
% corrkit`, and then every function from the installed folder. Runs in
% an Octave with nothing of the build on its path.
  prefix = tempname();
  mkdir(prefix);
  cleanup = onCleanup(@() remove_folder(prefix));
  pkg('prefix', prefix, prefix);
  pkg('local_list', fullfile(prefix, 'octave_packages'));
  % pkg runs make with as many jobs as nproc('overridable') says; keep a
  % shared machine's build to a few cores.
  previous_threads = getenv('OMP_NUM_THREADS');
  setenv('OMP_NUM_THREADS', '8');
  evalc('pkg(''install'', ''-local'', tarball);');
  setenv('OMP_NUM_THREADS', previous_threads);

  installed = pkg('list', 'corrkit');
  assert(numel(installed) == 1 && strcmp(installed{1}.name, 'corrkit'), 'corrkit is not listed');
  pkg('load', 'corrkit');
  archdir = fileparts(which('corrkit_scaled'));
  assert(strncmp(canonicalize_file_name(archdir), canonicalize_file_name(prefix), numel(canonicalize_file_name(prefix))), ...
         'corrkit_scaled comes from %s, outside the prefix %s', archdir, prefix);
  check_corrkit_functions(archdir);
  pkg('unload', 'corrkit');
end
