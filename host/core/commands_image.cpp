// Bridge commands of the "image" family that need no decoder; decoding lives with the back end.

#include "host/core/commands_support.h"

namespace orvela::host::commands {

namespace {

// Gives the size but not the pixels; a page fetches those with image|rgba and the rid.
json describe(std::uint64_t rid, const Image& image) {
  return {{"rid", rid}, {"width", image.width}, {"height", image.height}};
}

}  // namespace

// Takes the decoder's result as it is, failure included, so a caller can pass it on unchecked.
Result<json> addDecodedImage(const App& app, Result<Image> decoded) {
  if (!decoded) return decoded.error();
  Image& image = decoded.value();
  // The pixels are moved out of decoded here, so the reply is built from the stored resource
  // instead.
  auto resource = makeImage(image.width, image.height, std::move(image.rgba));
  if (!resource) return resource.error();
  auto rid = resources(app).add(resource.value());
  if (!rid) return rid.error();
  return describe(rid.value(), resource.value()->image);
}

void addImageCommands(CommandRegistry& r) {
  r.add("image|new", [](const CommandRequest& q) -> Result<json> {
    // Both sides are bounded from 1 to kMaxImageSide before the casts to 32 bits below, so a zero
    // or negative side is refused as an argument error.
    auto width = integerArg(q.args, "width", 1, kMaxImageSide);
    if (!width) return width.error();
    auto height = integerArg(q.args, "height", 1, kMaxImageSide);
    if (!height) return height.error();
    auto rgba = bytesArg(q.args, "rgba");
    if (!rgba) return rgba.error();
    auto image = makeImage(static_cast<std::uint32_t>(width.value()),
                           static_cast<std::uint32_t>(height.value()), std::move(rgba.value()));
    if (!image) return image.error();
    auto rid = resources(q.app).add(image.value());
    if (!rid) return rid.error();
    return describe(rid.value(), image.value()->image);
  });
  r.add("image|rgba", [](const CommandRequest& q) -> Result<json> {
    auto image = resourceArg<ImageResource>(q.app, q.args, "rid", "image");
    if (!image) return image.error();
    // Copies the whole pixel buffer into the reply; the resource keeps its own and can be read
    // again.
    return json(image.value()->image.rgba);
  });
  r.add("image|size", [](const CommandRequest& q) -> Result<json> {
    auto image = resourceArg<ImageResource>(q.app, q.args, "rid", "image");
    if (!image) return image.error();
    return sizeJson(image.value()->image.width, image.value()->image.height);
  });
}

// Closing goes by rid alone and names no resource type, unlike image|rgba and image|size, so it is
// not tied to images. Success answers with JSON null.
void addResourceCommands(CommandRegistry& r) {
  r.add("resources|close", [](const CommandRequest& q) -> Result<json> {
    auto rid = idArg(q.args, "rid");
    if (!rid) return rid.error();
    if (auto s = resources(q.app).close(rid.value()); !s) return s.error();
    return json();
  });
}

}  // namespace orvela::host::commands
