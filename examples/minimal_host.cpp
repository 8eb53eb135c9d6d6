// minimal-host: decodes a Motion-JPEG file (JPEG pictures back to back) to raw YV12 pictures.
//   minimal-host input.mjpeg output.yuv
#include <zorik/zorik.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return std::fprintf(stderr, "usage: minimal-host INPUT.mjpeg OUTPUT.yuv\n"), 1;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> s{std::istreambuf_iterator<char>(in), {}};
  std::ofstream out(argv[2], std::ios::binary);
  // Each picture starts with its SOI marker, FF D8 FF.
  const auto pictureAt = [&](size_t i) {
    return s[i] == 0xFF && s[i + 1] == 0xD8 && s[i + 2] == 0xFF;
  };

  void* handle = Zorik_New();
  const ZorikConfig config{.threads = 1};  // decode on this thread, pictures from the call
  if (!handle || Zorik_SetConfig(handle, &config) != ZORIK_OK) return 1;
  uint32_t pictures = 0;
  for (size_t begin = 0, end; begin + 3 <= s.size(); begin = end) {
    for (end = begin + 3; end + 3 <= s.size() && !pictureAt(end);) ++end;
    if (end + 3 > s.size()) end = s.size();
    ZorikInputFrame input{};  // width and height 0: the picture's own size
    input.data = s.data() + begin;
    input.length = static_cast<uint32_t>(end - begin);
    input.codecType = ZORIK_CODEC_JPEG;
    input.frameType = ZORIK_FRAME_KEY;  // every JPEG picture stands by itself
    ZorikOutputFrame output{};
    if (Zorik_DecodeFrame(handle, &input, &output) != ZORIK_OK) continue;
    for (uint32_t i = 0; i < output.pictureCount; ++i) {
      // Y, then Cr, then Cb, packed; the library's until the next call on the handle.
      const ZorikPicture& picture = output.pictures[i];
      out.write(reinterpret_cast<const char*>(picture.data), picture.size);
      std::printf("picture %u: %ux%u\n", pictures++, picture.width, picture.height);
    }
  }
  Zorik_Delete(handle);
  return pictures > 0 && out ? 0 : 1;
}
