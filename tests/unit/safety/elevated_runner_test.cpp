/*
 * Tests the helpers behind running a script elevated: reading the hash that certutil prints,
 * building the wrapper script that checks that hash before running the real script, building the
 * launch line, turning the elevated run's exit code and output into a result, making run-file
 * tags, and the elevation wait. Each is checked against fixed texts or values.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "safety/elevated_runner.h"

namespace zuv::safety {
namespace {

// A 64-digit lower-case hex hash, reused by the certutil rows and the wrapper text.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(HashFromCertutilOutput, CleansTheSecondLine) {
  // The hash comes from the second line only, with blanks removed and letters lower-cased. It must
  // be exactly 64 hex digits, so one digit short, one digit extra or a non-hex letter fails.
  // Output with no second line, or a failure message, fails too.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"SHA256 hash of C:\\x.ps1:\r\n" + kHash +
           "\r\nCertUtil: -hashfile command completed "
           "successfully.\r\n",
       kHash},
      // Blanks between byte pairs and capitals, as older certutil versions print.
      {"SHA256 hash of x:\n01 23 45 67 89 AB CD EF 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef "
       "01 23 45 67 89 ab cd ef  \n",
       kHash},
      {"SHA256 hash of x:\n\t" + kHash, kHash},
      {"SHA256 hash of x:\n" + kHash.substr(1) + "\n", std::nullopt},
      {"SHA256 hash of x:\n" + kHash + "0\n", std::nullopt},
      {"SHA256 hash of x:\n" + kHash.substr(1) + "g\n", std::nullopt},
      {"CertUtil: -hashfile command FAILED: 0x80070002 (WIN32: 2 ERROR_FILE_NOT_FOUND)\r\n"
       "CertUtil: The system cannot find the file specified.\r\n",
       std::nullopt},
      {kHash, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, expected] : cases) {
    SCOPED_TRACE(output);
    auto hash = hash_from_certutil_output(output);
    if (expected) {
      EXPECT_EQ(hash, *expected);
    } else {
      EXPECT_EQ(hash,
                Result<std::string>(error("No se pudo calcular el hash de integridad del script")));
    }
  }
}

TEST(ElevationWrapper, IsTheEightLinesWithQuotedPaths) {
  const auto script =
      platform::path_from_utf8("C:\\Users\\O'Neil\\AppData\\Local\\Zuv\\run\\zuv_7.ps1");
  const auto output =
      platform::path_from_utf8("C:\\Users\\O'Neil\\AppData\\Local\\Zuv\\run\\zuv_8_out.txt");
  // Single quotes in paths are doubled inside PowerShell's single-quoted strings, so O'Neil
  // becomes O''Neil. On a hash mismatch the wrapper writes the abort line and exits 87; otherwise
  // it runs the script and writes its output to the output file.
  EXPECT_EQ(
      elevation_wrapper_text(script, kHash, output),
      "$ErrorActionPreference = 'Continue'\n"
      "$actualHash = (certutil -hashfile 'C:\\Users\\O''Neil\\AppData\\Local\\Zuv\\run\\zuv_7.ps1' "
      "SHA256 | Select-Object -Index 1).Trim().Replace(' ', '').ToLower()\n"
      "if ($actualHash -ne '" +
          kHash +
          "') {\n"
          "\t'[Zuv] ABORTADO: el script fue modificado tras la validación (hash no coincide).' | "
          "Out-File -FilePath 'C:\\Users\\O''Neil\\AppData\\Local\\Zuv\\run\\zuv_8_out.txt' "
          "-Encoding UTF8\n"
          "\texit 87\n"
          "}\n"
          "$out = & powershell.exe -ExecutionPolicy Bypass -NonInteractive -File "
          "'C:\\Users\\O''Neil\\AppData\\Local\\Zuv\\run\\zuv_7.ps1' 2>&1\n"
          "$out | Out-File -FilePath 'C:\\Users\\O''Neil\\AppData\\Local\\Zuv\\run\\zuv_8_out.txt' "
          "-Encoding UTF8\n");
  EXPECT_EQ(elevation_launch_line(platform::path_from_utf8("C:\\Zuv's run\\zuv_9_wrap.ps1")),
            "Start-Process powershell.exe -Verb RunAs -Wait -ArgumentList "
            "@('-ExecutionPolicy','Bypass','-NonInteractive','-File','C:\\Zuv''s "
            "run\\zuv_9_wrap.ps1')");
}

TEST(ElevatedOutcome, ReadsTheMarkerThenTheExitCode) {
  const std::string tampered =
      "El script fue modificado después de validarse y antes de ejecutarse con privilegios de "
      "administrador. Por seguridad, Zuv ha abortado sin aplicar ningún cambio. Vuelve a intentar "
      "la optimización.";
  const std::string marker =
      "[Zuv] ABORTADO: el script fue modificado tras la validación (hash no coincide).\r\n";
  struct Case {
    std::int32_t code;
    std::string output;
    std::string err;
    Result<std::string> expected;
  };
  // The abort marker counts only at the very start of the output, after at most one byte-order
  // mark, and it wins over any exit code. Otherwise exit 0 returns the output unchanged, 5 and
  // 1223 give the cancellation message, and any other code gives the code followed by output and
  // error text, with an invalid byte replaced.
  const std::vector<Case> cases = {
      {0, "\xEF\xBB\xBF[Zuv] hecho\r\n", "", std::string("\xEF\xBB\xBF[Zuv] hecho\r\n")},
      {0, "", "", std::string()},
      {0, "\xEF\xBB\xBF" + marker, "", error(tampered)},
      {0, marker, "", error(tampered)},
      {1223, "\xEF\xBB\xBF" + marker, "", error(tampered)},
      // Only the marker at the very start counts, after at most one mark.
      {0, "\xEF\xBB\xBF\xEF\xBB\xBF" + marker, "",
       std::string("\xEF\xBB\xBF\xEF\xBB\xBF" + marker)},
      {0, " " + marker, "", std::string(" " + marker)},
      {0, "[Zuv] ABORTAD", "", std::string("[Zuv] ABORTAD")},
      {5, "salida", "", error("Autenticación cancelada.")},
      {1223, "", "The operation was canceled by the user.", error("Autenticación cancelada.")},
      {199, "", "", error("Script falló (código 199):\n")},
      {1, "a\r\n", "b\xFF", error("Script falló (código 1):\na\r\nb\xEF\xBF\xBD")},
      {-1073741510, "", "", error("Script falló (código -1073741510):\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.output);
    EXPECT_EQ(elevated_outcome(c.code, c.output, c.err), c.expected);
  }
}

TEST(RunFileTag, NeverRepeatsWithinOneSecond) {
  std::set<std::string> tags;
  // Fifty tags made in the same second must all differ, so something after the seconds and the
  // process id tells them apart.
  for (int i = 0; i < 50; ++i) tags.insert(run_file_tag(1714557600));
  EXPECT_EQ(tags.size(), 50U);
  for (const std::string& tag : tags) {
    EXPECT_TRUE(
        tag.starts_with("1714557600_" + std::to_string(platform::current_process_id()) + "_"))
        << tag;
  }
}

TEST(ElevationWait, IsTheLimitInTheProgram) {
  // The wait is the given number of seconds, with no cap at 300 or 2400.
  EXPECT_EQ(elevation_wait(300), std::chrono::seconds(300));
  EXPECT_EQ(elevation_wait(2400), std::chrono::seconds(2400));
}

}  // namespace
}  // namespace zuv::safety
