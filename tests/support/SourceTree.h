#pragma once
// SourcePath, BuildPath: files of the source tree (golden files, templates, scripts) and of the
// build folder, for the tests and the benches. The two folders are compiled into one small file
// (SourceTree.cpp) and nowhere else, so that every other test and bench object is the same in
// any clone and the compiler cache serves it wherever the tree was checked out.
//
//   SourcePath("/reports/")   ->  "<source tree>/reports/"

#include <QString>

QString SourcePath(const char *relative = "");
QString BuildPath(const char *relative = "");
