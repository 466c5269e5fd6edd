function files = corrkit_build(output_folder)
% CORRKIT_BUILD  Compiles every corrkit MEX file with this host's mex command:
% the six plug-ins (SegcorrAnalog, SegcorrEvents, SegcorrMixed,
% RawcorrAnalog, RawcorrEvents, RawcorrMixed) and the batch functions
% corrkit_scaled, corrkit_classic, corrkit_ccg and corrkit_connections, for
% MATLAB (and Octave) users without CMake.
%
%   corrkit_build()          into the folder of this file
%   corrkit_build(folder)    into folder (created when missing)
%   files = corrkit_build(...)   the paths of the MEX files built
%
% Run it from a copy of the corrkit source tree (this file lives in its
% matlab/ folder); then add the output folder to the path. The help files of
% the batch functions are copied beside their MEX files, so that `help
% corrkit_scaled` finds them, and so are the functions written in the M
% language (matlab/functions). Needs a C++17 compiler of the GCC or Clang
% family set up for mex (`mex -setup C++` in MATLAB).
%
% The sources are compiled as CMake compiles them: C++17, no fused
% multiply-add contraction and no fast-math, so that the results are the
% same bits as those of the CMake build; on x86-64 every vector kernel
% (*_kernel.cc) once per instruction-set target (baseline, AVX2, AVX-512F),
% each copy in its own namespace. In MATLAB, the batch functions are linked
% with libut so that Ctrl-C stops them.
%
% The sources are found by the layout of the tree: core/*.cc, batch/*.cc,
% connections/*.cc, every folder with a *_gateway.cc (a plug-in: its
% gateway, its engine sources and its *_kernel.cc kernels), and
% matlab/*_front.cc (the batch functions, with the adapter
% matlab/batch_mex.cc and, in Octave, matlab/octave_arrays.cc).

  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  if nargin < 1 || isempty(output_folder)
    output_folder = here;
  end
  if ~exist(output_folder, 'dir')
    [made, message] = mkdir(output_folder);
    if ~made
      error('corrkit_build:folder', 'cannot create %s: %s', output_folder, message);
    end
  end
  octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  tree = find_sources(root);
  targets = simd_targets(octave);

  objects_folder = tempname();
  mkdir(objects_folder);
  cleanup = onCleanup(@() remove_folder(objects_folder));
  if octave
    saved_flags = getenv('CXXFLAGS');
    restore = onCleanup(@() setenv('CXXFLAGS', saved_flags));
  end

  defines = {sprintf('-DCORRKIT_SIMD_HAVE_AVX2=%d', any(strcmp(targets, 'avx2'))), ...
             sprintf('-DCORRKIT_SIMD_HAVE_AVX512=%d', any(strcmp(targets, 'avx512')))};
  includes = {['-I' root], ['-I' fullfile(root, 'include')]};
  build.root = root;
  build.objects = objects_folder;
  build.octave = octave;
  build.common = [defines, includes];

  fprintf('corrkit_build: compiling the sources in %s\n', root);
  core = compile_all(build, tree.core, '', {});
  batch = compile_all(build, tree.batch, '', {});
  connections = compile_all(build, tree.connections, '', {});
  host = compile_all(build, {fullfile('core', 'mex', 'mex_host.cc')}, '', {});
  adapter_defines = {};
  adapter_libraries = {};
  if ~octave
    adapter_defines = {'-DCORRKIT_MATLAB_INTERRUPT'};
    adapter_libraries = {'-lut'};
  end
  adapter_sources = {fullfile('matlab', 'batch_mex.cc')};
  if octave
    % Octave's own arrays for the results, which it returns without a copy.
    adapter_sources{end + 1} = fullfile('matlab', 'octave_arrays.cc');
  end
  adapter = compile_all(build, adapter_sources, '', adapter_defines);

  engines = {};
  files = {};
  for p = 1:numel(tree.plugins)
    plugin = tree.plugins(p);
    engine = compile_all(build, plugin.sources, '', {});
    for t = 1:numel(targets)
      engine = [engine, compile_all(build, plugin.kernels, targets{t}, ...
                                    {['-DCORRKIT_SIMD_NAMESPACE=simd_' targets{t}]})]; %#ok<AGROW>
    end
    engines = [engines, engine]; %#ok<AGROW>
    gateway = compile_all(build, {plugin.gateway}, '', {});
    files{end + 1} = link(build, output_folder, plugin.name, [host, gateway, engine, core], {}); %#ok<AGROW>
  end
  for f = 1:numel(tree.fronts)
    front = tree.fronts(f);
    entry = compile_all(build, {front.source}, '', {});
    files{end + 1} = link(build, output_folder, front.name, ...
                          [adapter, entry, connections, batch, engines, core], ...
                          adapter_libraries); %#ok<AGROW>
    help_file = fullfile(here, [front.name '.m']);
    if ~strcmp(fullfile(output_folder, [front.name '.m']), help_file)
      copyfile(help_file, output_folder);
    end
  end
  % The functions written in the M language, beside the MEX files they call.
  functions = dir(fullfile(here, 'functions', '*.m'));
  for f = 1:numel(functions)
    copyfile(fullfile(here, 'functions', functions(f).name), output_folder);
  end
  fprintf('corrkit_build: %d MEX files in %s\n', numel(files), output_folder);
end

% ---------------------------------------------------------------------------
% The source tree

function tree = find_sources(root)
  tree.core = listed(root, 'core', '*.cc');
  tree.batch = listed(root, 'batch', '*.cc');
  tree.connections = listed(root, 'connections', '*.cc');
  tree.plugins = struct('name', {}, 'gateway', {}, 'sources', {}, 'kernels', {});
  folders = dir(root);
  for i = 1:numel(folders)
    folder = folders(i).name;
    if ~folders(i).isdir || folder(1) == '.'
      continue;
    end
    gateways = listed(root, folder, '*_gateway.cc');
    if numel(gateways) ~= 1
      continue;
    end
    plugin.name = declared_name(fullfile(root, gateways{1}), 'kPluginEntry');
    plugin.gateway = gateways{1};
    sources = listed(root, folder, '*.cc');
    kernels = listed(root, folder, '*_kernel.cc');
    plugin.sources = setdiff(sources, [gateways, kernels]);
    plugin.kernels = kernels;
    tree.plugins(end + 1) = plugin;
  end
  if numel(tree.plugins) == 0
    error('corrkit_build:tree', 'no plug-in folder (with a *_gateway.cc) in %s', root);
  end
  tree.fronts = struct('name', {}, 'source', {});
  fronts = listed(root, 'matlab', '*_front.cc');
  for i = 1:numel(fronts)
    tree.fronts(end + 1) = struct('name', declared_name(fullfile(root, fronts{i}), 'kFront'), ...
                                  'source', fronts{i});
  end
end

% Paths relative to root, in a fixed order.
function paths = listed(root, folder, pattern)
  entries = dir(fullfile(root, folder, pattern));
  paths = sort(cellfun(@(name) fullfile(folder, name), {entries.name}, 'UniformOutput', false));
end

% The MATLAB function name a gateway or front binds: the first string of
% its `const ... <symbol> = {"Name", ...}`.
function name = declared_name(file, symbol)
  text = fileread(file);
  found = regexp(text, [symbol '\s*=\s*\{\s*"(\w+)"'], 'tokens', 'once');
  if isempty(found)
    error('corrkit_build:tree', '%s declares no %s with a function name', file, symbol);
  end
  name = found{1};
end

% Instruction-set targets of the vector kernels: all three on x86-64
% (GCC and Clang take -mavx2 and -mavx512f), the plain build elsewhere.
function targets = simd_targets(octave)
  if octave
    x86 = ~isempty(regexp(computer(), '^(x86_64|amd64)', 'once'));
  else
    x86 = any(strcmp(computer('arch'), {'glnxa64', 'maci64', 'win64'}));
  end
  if x86
    targets = {'baseline', 'avx2', 'avx512'};
  else
    targets = {'baseline'};
  end
end

% ---------------------------------------------------------------------------
% Compiling and linking

function flags = compiler_flags(target)
  % The CMake build's Release optimisation and the project's arithmetic
  % rules: no contraction into fused multiply-add (GCC contracts by
  % default), no fast-math.
  flags = '-O3 -DNDEBUG -std=c++17 -fPIC -ffp-contract=off -fno-fast-math';
  switch target
    case 'avx2'
      flags = [flags ' -mavx2'];
    case 'avx512'
      flags = [flags ' -mavx512f'];
  end
end

% Compiles each source (relative to the root) into its own object file,
% kernel copies of a target into that target's folder; returns the objects.
function objects = compile_all(build, sources, target, extra)
  objects = cell(1, numel(sources));
  copy = target;
  if isempty(copy)
    copy = 'plain';
  end
  for i = 1:numel(sources)
    source = fullfile(build.root, sources{i});
    [folder, name] = fileparts(sources{i});
    out_folder = fullfile(build.objects, copy, folder);
    if ~exist(out_folder, 'dir')
      mkdir(out_folder);
    end
    arguments = [{'-c'}, build.common, extra];
    if build.octave
      object = fullfile(out_folder, [name '.o']);
      setenv('CXXFLAGS', compiler_flags(target));
      mex(arguments{:}, source, '-o', object);
    else
      % MATLAB's mex adds its own optimisation (CXXOPTIMFLAGS, -O2) after
      % CXXFLAGS: it is replaced by the build's.
      mex(arguments{:}, ['CXXFLAGS=$CXXFLAGS ' compiler_flags(target)], ...
          'CXXOPTIMFLAGS=-O3 -DNDEBUG', source, '-outdir', out_folder);
      listing = dir(fullfile(out_folder, [name '.o*']));
      if isempty(listing)
        error('corrkit_build:compile', 'mex left no object file for %s', source);
      end
      object = fullfile(out_folder, listing(1).name);
    end
    objects{i} = object;
  end
end

function file = link(build, output_folder, name, objects, libraries)
  if build.octave
    file = fullfile(output_folder, [name '.' mexext()]);
    mex('-o', file, objects{:}, libraries{:}, '-pthread');
  else
    mex('-output', name, '-outdir', output_folder, objects{:}, libraries{:}, ...
        'LDFLAGS=$LDFLAGS -pthread');
    file = fullfile(output_folder, [name '.' mexext()]);
  end
  fprintf('corrkit_build: %s\n', file);
end

function remove_folder(folder)
  if exist(folder, 'dir')
    if exist('OCTAVE_VERSION', 'builtin') ~= 0
      confirm_recursive_rmdir(false);
    end
    rmdir(folder, 's');
  end
end
