#include "server_ip_commands.h"

#include "address_store.h"

namespace morv {

void register_server_ip_commands(CommandTable& table) {
  // get_server_ip takes no arguments; whatever object the page sends is ignored.
  table.add("get_server_ip", [](const AppContext& context, const Json&) -> Result<Json> {
    auto text = AddressStore(context.environment, context.settings.identifier).read();
    if (!text) return Error{text.error()};
    return Json(std::move(text).value());
  });

  table.add("save_server_ip", [](const AppContext& context, const Json& args) -> Result<Json> {
    // The argument is checked before the store is asked to do anything.
    auto ip = string_arg(args, "save_server_ip", "ip");
    if (!ip) return Error{ip.error()};
    auto saved = AddressStore(context.environment, context.settings.identifier).save(*ip);
    if (!saved) return Error{saved.error()};
    return Json(nullptr);
  });
}

}  // namespace morv
