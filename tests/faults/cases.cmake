# One ctest entry per fault case, each in a fresh copy of the prefix.
foreach(case
    RelinfoMissing RelinfoEmpty RelinfoWithoutQuotesAfterKey RelinfoFolderClimbsOutOfPrograms
    VersionMissing VersionEmpty VersionCarriageReturnsOnly VersionLineFeedsOnly VersionWithBlank
    VersionWithQuoteAndSwitches VersionInvalidUtf8 VersionOfSeveralMegabytes ToolsMissing
    FontAndAddinSourcesMissing NoAddinsFolder RegistryToolMissing RegistryToolMissingForUnconfigure
    NoFrameworkSetupKey ClientKeyWithoutInstallPath ConfigureTwice
    ConfigureUnconfigureConfigure UnconfigureBeforeConfigure TwentyConfigureRuns InstallRootAtDriveRoot
    RelinfoReplacedDuringTheRuns RelinfoOfTwoGigabytes RelinfoOfTwoGigabytesUnconfigure VersionOfTwoGigabytes
    RelinfoFolderNameLongerThanAPath RelinfoNulBeforeTheKeys VersionWithByteOrderMark VersionWithBackslash
    VersionWithBackslashRoundTrip WinDirEmpty WinDirEmptyForUnconfigure WinDirRelative FrameworkInstallPathEmpty
    FrameworkInstallPathRelative RelinfoIsAFolder RelinfoThatDoesNotOpenAtUnconfigure WinDirWithQuote
    WinDirWithQuoteForUnconfigure FrameworkInstallPathWithQuote VersionLineLongestWindowsTakes
    VersionLineOneLongerThanWindowsTakes WinDirOfTheUser WinDirOfTheUserForUnconfigure FrameworkInstallPathOnAShare
    RelinfoInUtf16 RelinfoInUtf16BigEndianRoundTrip RelinfoInUtf16ThatCannotBeDecoded VersionInUtf16
    TraceNamesTheReleaseInformation)
  add_test(NAME faults.${case} COMMAND fault_suite --gtest_filter=Installations/Faults.Case/${case})
  set_tests_properties(faults.${case} PROPERTIES FIXTURES_REQUIRED wine LABELS faults
                       ENVIRONMENT "${KTR_TEST_ENV}" TIMEOUT 900)
endforeach()
