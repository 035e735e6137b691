// Validates CycloneDX 1.6 JSON documents with CycloneDX's reference library
// (@cyclonedx/cyclonedx-library, its strict JSON validator), installed with
// the schema packages it needs by scripts/install-deps.sh.
//   NODE_PATH=.../node_modules node validate.js FILE...
// Prints each invalid file with the validator's errors and exits 1.
'use strict'
const fs = require('fs')
const { Validation } = require('@cyclonedx/cyclonedx-library')

const CYCLONEDX_VERSION = '1.6'

async function main () {
  const validator = new Validation.JsonStrictValidator(CYCLONEDX_VERSION)
  let failed = false
  for (const file of process.argv.slice(2)) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'))
    if (errors !== null) {
      console.log(`${file}: not valid CycloneDX 1.6:\n${JSON.stringify(errors, null, 2)}`)
      failed = true
    }
  }
  process.exitCode = failed ? 1 : 0
}
main().catch(error => { console.log(String(error)); process.exitCode = 2 })
