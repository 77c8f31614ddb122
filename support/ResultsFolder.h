#pragma once
// Where the results files go. Beside the executable, as the program has always
// kept them, while that folder takes new files (a build tree, a portable copy);
// an installed program's folder does not, and then the user's documents folder
// holds them under KeltControl/. The sweep, the view button, the plot and every
// message take the path from here, so they always agree.
#include <string>

// The folder for results files, with a trailing delimiter: exeDir itself (given
// with its trailing delimiter) when a file can be created in it, else the
// documents folder's KeltControl/, which is created when missing. Both in the
// file system's encoding.
std::string ResultsFolder(const std::string& exeDir);
