// Converting one file into a catalogue format as Start does, with the shipped profile file,
// for the tests that sweep every format. Checks nothing of the output itself.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "engine/media_converter.h"
#include "formats/option_builder.h"

namespace formats_test {

inline const std::string kShippedProfile = MARLO_TEST_DATA_DIR "/marlohdformat.ini";

// Converts `source` into format `code` with the picks of `settings`; `used` gets the task's
// options for the caller's report. The error text, empty on success.
inline std::string ConvertAsStart(int code, const std::string &source, const std::string &output,
                                  const std::string &settings, TOutputOptions &used) {
  TMediaConverter converter;
  if (!converter.LoadAVLib("")) return converter.LastErrMsg();
  TlvFilesRecord record;
  record.SourceFile = source;
  TInputOptions input;
  TOptionSources sources;
  sources.ProfileFile = kShippedProfile;
  sources.SettingsFile = settings;
  sources.Ask = [](const std::string &text, const std::string &) {
    ADD_FAILURE() << "the default picks asked: " << text;
    return true;
  };
  try {
    AssembleTaskOptions(record, code, output, converter.AVProbe(), input, used, sources);
  } catch (const std::exception &e) {
    return std::string("options: ") + e.what();
  }
  converter.AVProbe().CloseFile();
  used.CustomHook = false;
  const int task = converter.AddTask(source, &input);
  if (task < 0) return "AddTask: " + converter.LastErrMsg();
  if (!converter.SetOutputFile(task, output, &used)) return "SetOutputFile: " + converter.LastErrMsg();
  converter.StartTask(0);
  if (!converter.Task(task).Finished()) return "not finished: " + converter.Task(task).ErrorMessage();
  return {};
}

} // namespace formats_test
