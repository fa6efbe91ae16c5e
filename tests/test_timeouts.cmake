# Read by ctest after the discovered tests: the entries that take longer than
# the common time-out under the sanitizers on a loaded machine, each with a
# few times its usual time.
set(slow_tests
  # Whole-game scenarios on the sanitizer build's pyrel, several runs each.
  "GameHarness.TheMenuTreeOpensItsGroupsSetsItsFlagsAndLeadsToEachRoom:180"
  "OptionsGame.RoomChangesVisitsAndDragsLeaveNoContainersBehind:120"
  "OptionsGame.TheStickWalksTheMenuOncePerEightStepsInAnyWindowSize:120"
  "OptionsGame.CapturesKeepTheSideOfModifiersAndTheKeypadAndRefuseFunctionKeys:120"
  "OptionsGame.TheMusicControllerFadesCrossFadesAndRotates:120"
  "EnemiesGame.ActiveKindsFireTheirPatternsOnTheirSteps:120"
  "EnemiesGame.KindsStartOutsideTheRoomAndEnterByTheirEndDistance:120"
  "EnemiesGame.KillsLeaveNoParticleSystemsOrTypesBehind:120"
  "PyrelCombos.EachEffectFiresItsVolleysAndEndsAtItsStep:120")
foreach(entry ${slow_tests})
  string(REPLACE ":" ";" fields ${entry})
  list(GET fields 0 name)
  list(GET fields 1 seconds)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds})
endforeach()
