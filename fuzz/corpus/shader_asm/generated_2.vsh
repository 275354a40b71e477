vs_1_1
dcl_position0 v0
dcl_normal0 v3
dcl_texcoord0 v5
dcl_position1 v14
dcl_normal1 v15
mul r3, v0, c[24].x
mad r3, v14, c[24].y, r3
mul r5, v3, c[24].x
mad r5, v15, c[24].y, r5
mov r3.w, v0.w
m4x4 oPos.xyzw, r3, c[0]
dp4 r0.w, r3, c[3]
mad oFog, r0.w, c[23].x, c[23].y
mov r11, c[4]
dp3 r6.x, c[5], r5
max r6.x, c[5].w, -r6.x
mad r11.xyz, c[6].xyz, r6.xxx, r11.xyz
add r7.xyz, -c[8].xyz, r3.xyz
dp3 r1.x, r7, r7
rsq r1.x, r1.x
dp3 r6.x, r5, r7
add r7.xyz, -c[10].xyz, r3.xyz
dp3 r1.y, r7, r7
rsq r1.y, r1.y
dp3 r6.y, r5, r7
add r7.xyz, -c[12].xyz, r3.xyz
dp3 r1.z, r7, r7
rsq r1.z, r1.z
dp3 r6.z, r5, r7
max r8.xyz, c[7].xyz, r1.xyz
max r6.xyz, c[8].wwww, -r6.xyz
add r8.xyz, -c[7].xyz, r8.xyz
mul r6.xyz, r6.xyz, r8.xyz
mad r11.xyz, c[9].xyz, r6.xxx, r11.xyz
mad r11.xyz, c[11].xyz, r6.yyy, r11.xyz
mad r11.xyz, c[13].xyz, r6.zzz, r11.xyz
add r7.xyz, -c[15].xyz, r3.xyz
dp3 r1.x, r7, r7
rsq r1.x, r1.x
dp3 r6.x, r5, r7
mul r7.xyz, r7.xyz, r1.x
dp3 r7.w, r7, c[16]
mad r9.x, r7.w, c[17].x, c[17].y
add r7.xyz, -c[19].xyz, r3.xyz
dp3 r1.y, r7, r7
rsq r1.y, r1.y
dp3 r6.y, r5, r7
mul r7.xyz, r7.xyz, r1.y
dp3 r7.w, r7, c[20]
mad r9.y, r7.w, c[21].x, c[21].y
max r8.xy, c[14].xy, r1.xy
max r9.xy, c[15].wwww, r9.xy
max r6.xy, c[15].wwww, -r6.xy
add r8.xy, -c[14].xy, r8.xy
mul r6.xy, r6.xy, r8.xy
mul r6.xy, r6.xy, r9.xy
mad r11.xyz, c[18].xyz, r6.xxx, r11.xyz
mad oD0, c[22], r6.y, r11
mov oT0.xy, v5
