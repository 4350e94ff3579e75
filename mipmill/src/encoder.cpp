#include "mipmill/encoder.h"

#include <new>

#include "mipmill/command_line.h"
#include "mipmill/ptx_writer.h"
#include "mipmill/texture_pixels.h"
#include "mipmill/tga_reader.h"
#include "platform/platform.h"

namespace mipmill {

namespace {

constexpr size_t kExtensionLength = 3;

void ShowUsage() {
  platform::ShowMessage({kUsageTitle, std::string(kUsageText), platform::MessageIcon::kNone, nullptr});
}

}  // namespace

EncoderFileNames DeriveEncoderFileNames(const std::string& file_name) {
  const std::string base = file_name.size() > kExtensionLength
                               ? file_name.substr(0, file_name.size() - kExtensionLength)
                               : std::string();
  return {base + "tga", base + "ptx"};
}

RunOutcome RunEncoder(std::string_view command_line) {
  const EncoderCommand command = ParseEncoderCommandLine(command_line);
  if (command.file_name.empty() || platform::FindEntry(command.file_name) != platform::EntryKind::kFile) {
    ShowUsage();
    return RunOutcome::kUsage;
  }

  const EncoderFileNames names = DeriveEncoderFileNames(command.file_name);
  // The compact form: the channel planes of the library's interface would
  // make the run map four times the memory.
  TexturePixels pixels;
  if (LoadTgaPixels(names.tga, pixels) == LoadResult::kRejected) {
    return RunOutcome::kRejected;
  }
  // Both files are found as the file system compares names, so "CAR.TGA"
  // reads car.tga and replaces car.ptx where names are matched exactly too.
  WritePtxPixels(pixels, command.level_request, names.ptx);
  return RunOutcome::kConverted;
}

void ShowFileLayerFailure(const FileLayerFailure& failure) {
  platform::ShowMessage({kFileErrorTitle, "File error " + std::to_string(failure.code()),
                         platform::MessageIcon::kNone, nullptr});
}

int RunEncoderProgram(std::string_view command_line) {
  try {
    RunEncoder(command_line);
    return 0;
  } catch (const FileLayerFailure& failure) {
    ShowFileLayerFailure(failure);
    return failure.ExitStatus();
  } catch (const std::bad_alloc&) {
    // The picture's buffers can be refused; say so rather than vanish.
    platform::ShowMessage(
        {kFileErrorTitle, "Memory couldn't be allocated", platform::MessageIcon::kNone, nullptr});
    return 1;
  }
}

}  // namespace mipmill
