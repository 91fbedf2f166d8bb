// A measured response as an SVG picture, and as frequency,dB rows.
#ifndef VEMO_EQ_SVG_H
#define VEMO_EQ_SVG_H

#include <string>

#include "files/settings.h"
#include "measure.h"

namespace vemo_eq {

std::string ResponseSvg(const Response& response, const EqSettings& eq);
std::string ResponseCsv(const Response& response);

}  // namespace vemo_eq

#endif
