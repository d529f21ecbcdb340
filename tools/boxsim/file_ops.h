// Small file operations of the box simulator, on this machine's paths.
#pragma once

#include <string>

// Copies a file, keeping its permission bits. 0, or -1.
int CopyFile(const std::string &from, const std::string &to);
// Copies a directory tree (files, folders, symbolic links as links). 0, or -1.
int CopyTree(const std::string &from, const std::string &to);
// Removes a path and everything under it; a missing path is fine. 0, or -1.
int RemoveTree(const std::string &path);
// Writes text as the whole file. 0, or -1.
int WriteText(const std::string &path, const std::string &text);
// The whole file, or "" when it cannot be read.
std::string ReadText(const std::string &path);
bool Exists(const std::string &path);
bool IsDirectory(const std::string &path);
// Makes the folders of path that are missing (path itself included). 0, or -1.
int MakeDirs(const std::string &path);
