function kb = resident_kb()
% RESIDENT_KB  The resident memory of this Octave process, in KiB.
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end
