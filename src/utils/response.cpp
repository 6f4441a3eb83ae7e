#include "utils/response.hpp"
#include "json/json.hpp"

namespace ew::utils {

// fixed text: every line printed below
void printResponse(std::ostream& out, int status, std::string_view body) {
    out << "Response status code: " << status << "\n";
    auto value = json::parse(body);
    if (!value) {
        out << "Response content: " << body << "\n";
        return;
    }
    out << "Response content:\n" << json::write(*value, "  ") << "\n";
}

}  // namespace ew::utils
