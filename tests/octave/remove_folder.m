function remove_folder(folder)
% REMOVE_FOLDER  Removes a folder the tests made, with all it holds, if it
% is there.
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false);
    rmdir(folder, 's');
  end
end
