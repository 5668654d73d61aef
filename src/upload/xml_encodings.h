#pragma once

// Fiscal XML files from Brazilian issuing systems often declare windows-1252 or a Latin-1 alias.
// libxml2 decodes those through a converter library (iconv) that Windows builds lack, so the
// agent gives libxml2 its own decoders: the same bytes read the same on every system.
namespace orvanta {

// Registers the decoders with libxml2. Safe to call from any thread, any number of times; the
// first call does the work.
void register_xml_encodings();

}  // namespace orvanta
